/* The statuses the filter's entry points return, in one list with their
 * text, and the outcome of a load: the stable name a script can act on.
 *
 * A status is 1 (success), 0 (the file was read but nothing was drawn) or
 * negative (a failure). The engine's and the kernel's failure codes that the
 * filter passes on unchanged have the same numbers here. The text is plain
 * English without the number; a host adds the number where it shows one.
 *
 * An outcome sorts a load's status, with what the load report says of the
 * file (records.h, LoadReport), into the few cases a caller acts on
 * differently; FilterOutcomeName gives its stable machine name.
 *
 * Plain C with inline functions, so that the filter and a host use the same
 * table without the library exporting anything more.
 */
#ifndef GERBERFILTER_HOST_STATUS_H
#define GERBERFILTER_HOST_STATUS_H

#include <stdint.h>

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum FilterStatus {
    FILTER_OK = 1,
    FILTER_NOTHING_DRAWN = 0,          /* read, but nothing drawn (or no Gerber in it) */
    FILTER_E_NOMEM = -1,               /* out of memory, or a block beyond the kernel's limit */
    FILTER_E_ARGUMENT = -2,
    FILTER_E_KIND = -3,                /* an object kind the engine does not hold */
    FILTER_E_NOTFOUND = -4,            /* not found; also a bitmap beyond the kernel's limit */
    FILTER_E_WRITE = -5,               /* writing the output failed */
    FILTER_E_EMPTY = -6,               /* a drawing without extent */
    FILTER_E_PAINT_BUDGET = -7,        /* painting would cost more than the painting budget */
    FILTER_E_NOT_GERBER = -9,          /* not a Gerber text file, or one that cannot be read as it stands */
    FILTER_E_NO_DRAWING = -13,         /* a drawing-mode request without a drawing */
    FILTER_E_OPEN = -14,               /* the file cannot be opened or created */
    FILTER_E_TOO_MANY_APERTURES = -15, /* a save needs more than the 9990 D-codes a file holds */
    FILTER_E_GEOMETRY_BUDGET = -16,    /* the file asks for more generated geometry than its size allows */
    FILTER_E_TOO_MANY_BLOCKS = -17,    /* the file opens more than 64 blocks (AB or SR) at once */
    FILTER_E_COORDINATE_RANGE = -18,   /* a save: a coordinate beyond what a Gerber file holds in full */
    FILTER_E_OUTPUT_BUDGET = -19,      /* an output out of all proportion to its input (records.h, 876) */
    FILTER_E_OUTPUT_UNLOADABLE = -20   /* a save: more polarity changes than the file could be loaded with */
};

static inline const char* FilterStatusText(int32_t status) {
    switch (status) {
        case FILTER_OK: return "success";
        case FILTER_NOTHING_DRAWN: return "nothing drawn";
        case FILTER_E_NOMEM: return "out of memory";
        case FILTER_E_ARGUMENT: return "invalid argument";
        case FILTER_E_KIND: return "object kind not supported";
        case FILTER_E_NOTFOUND: return "not found";
        case FILTER_E_WRITE: return "writing the output failed";
        case FILTER_E_EMPTY: return "empty drawing";
        case FILTER_E_PAINT_BUDGET: return "painting refused: the picture would cost more than the painting budget";
        case FILTER_E_NOT_GERBER: return "not a Gerber text file";
        case FILTER_E_NO_DRAWING: return "no drawing in the request";
        case FILTER_E_OPEN: return "cannot open or create the file";
        case FILTER_E_TOO_MANY_APERTURES: return "more distinct apertures than the 9990 D-codes a file holds";
        case FILTER_E_GEOMETRY_BUDGET: return "the file asks for more generated geometry than a file of its size may";
        case FILTER_E_TOO_MANY_BLOCKS: return "the file opens more than 64 blocks (AB or SR) at once";
        case FILTER_E_COORDINATE_RANGE:
            return "a coordinate or size too large for a Gerber file (beyond 10^12 of the drawing's unit)";
        case FILTER_E_OUTPUT_BUDGET:
            return "the output would be out of all proportion to the input (more than 8 bytes for each unit of the "
                   "input's geometry budget)";
        case FILTER_E_OUTPUT_UNLOADABLE:
            return "the output would hold more polarity changes than it could be loaded with again";
        default: return status > 0 ? "unexpected status" : "failure";
    }
}

/* What became of a load, for a caller that acts on it. */
enum FilterOutcome {
    FILTER_OUTCOME_USABLE = 0,         /* artwork was drawn */
    FILTER_OUTCOME_EMPTY = 1,          /* valid Gerber that draws nothing (an empty paste layer): a warning */
    FILTER_OUTCOME_NOT_GERBER = 2,     /* no Gerber in it, or not a text file */
    FILTER_OUTCOME_UNREADABLE = 3,     /* cannot be opened or read */
    FILTER_OUTCOME_REFUSED_BUDGET = 4, /* the file asks for more geometry, or painting, than its budget */
    FILTER_OUTCOME_OUT_OF_MEMORY = 5,  /* memory ran out, or a block beyond the kernel's limit was asked for */
    FILTER_OUTCOME_FAILED = 6,         /* any other failure */
    FILTER_OUTCOME_EMPTY_FILE = 7,     /* a file of 0 bytes */
    FILTER_OUTCOME_MALFORMED = 8       /* the reader stopped at a command it cannot read (LoadReport.stopLine) */
};

/* The outcome of a load that returned status; report is the load's report,
 * or null when none was asked for (then a status of 0 cannot tell an empty
 * layer from a text without Gerber, and counts as empty). */
static inline int32_t FilterOutcomeOf(int32_t status, const LoadReport* report) {
    switch (status) {
        case FILTER_OK: return FILTER_OUTCOME_USABLE;
        case FILTER_NOTHING_DRAWN:
            if (report && report->fileKind == REPORT_FILE_NONE) return FILTER_OUTCOME_NOT_GERBER;
            if (report && report->stopLine > 0) return FILTER_OUTCOME_MALFORMED;
            return FILTER_OUTCOME_EMPTY;
        case FILTER_E_NOT_GERBER:
            if (report && report->fileBytes == 0) return FILTER_OUTCOME_EMPTY_FILE;
            return FILTER_OUTCOME_NOT_GERBER;
        case FILTER_E_OPEN: return FILTER_OUTCOME_UNREADABLE;
        case FILTER_E_GEOMETRY_BUDGET:
        case FILTER_E_PAINT_BUDGET: return FILTER_OUTCOME_REFUSED_BUDGET;
        case FILTER_E_NOMEM: return FILTER_OUTCOME_OUT_OF_MEMORY;
        default: return FILTER_OUTCOME_FAILED;
    }
}

/* "usable", "empty", "not-gerber", "unreadable", "refused-budget",
 * "out-of-memory", "failed", "empty-file", "malformed". These names are an interface:
 * they never change meaning. */
static inline const char* FilterOutcomeName(int32_t outcome) {
    switch (outcome) {
        case FILTER_OUTCOME_USABLE: return "usable";
        case FILTER_OUTCOME_EMPTY: return "empty";
        case FILTER_OUTCOME_NOT_GERBER: return "not-gerber";
        case FILTER_OUTCOME_UNREADABLE: return "unreadable";
        case FILTER_OUTCOME_REFUSED_BUDGET: return "refused-budget";
        case FILTER_OUTCOME_OUT_OF_MEMORY: return "out-of-memory";
        case FILTER_OUTCOME_EMPTY_FILE: return "empty-file";
        case FILTER_OUTCOME_MALFORMED: return "malformed";
        default: return "failed";
    }
}

#ifdef __cplusplus
}
#endif

#endif
