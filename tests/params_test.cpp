// The parameter commands: the
// handlers called directly on a stream, whole files parsed with ParseFile
// and with fltLoad, the X2 attributes and the old format letters, and a
// parse that uses every handler under out-of-memory injection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "support/filtersupport.h"
#include "support/streamfixture.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::ListObjects;
using testsupport::StreamOver;
using testsupport::TempFile;

// ---- Helpers -----------------------------------------------------------------------------

// Every field of the graphics state.
#define GSTATE_FIELDS(F)                                                                                       \
    F(prevX) F(prevY) F(curX) F(curY) F(operation) F(axisSwap) F(zeroLetter) F(xStep) F(yStep) F(padTrailing) \
        F(coordMode) F(xIntDigits) F(yIntDigits) F(xDecDigits) F(yDecDigits) F(xMirror) F(yMirror)           \
            F(unitPoints) F(xOffset) F(yOffset) F(xScale) F(yScale) F(layerClear) F(imageNegative)            \
                F(xImageOffset) F(yImageOffset) F(imageRotation) F(linearMode) F(singleQuadrant) F(clockwise) \
                    F(arcBlock) F(regionMode) F(linearScale) F(centreX) F(centreY)                            \
                        F(strokeWidth1.points) F(strokeWidth2.points) F(drawn) F(emitEnabled)

// Expands the field list into one EXPECT_EQ per field, so a failure names the field that differs.
// A field missing from GSTATE_FIELDS is not compared, so the list must grow with the structure.
// Doubles are compared exactly, so expected values must be written to give the same bits.
void ExpectSameState(const gbr::GraphicsState& actual, const gbr::GraphicsState& expected) {
// The semicolon is part of the macro because the list puts nothing between its entries.
#define COMPARE_FIELD(name) EXPECT_EQ(actual.name, expected.name) << #name;
    GSTATE_FIELDS(COMPARE_FIELD)
#undef COMPARE_FIELD
}

// The state after a reset, used as the baseline: tests apply the changes they expect to it and
// compare the result with the state the parse left.
gbr::GraphicsState StartState() {
    gbr::GraphicsState state;
    gbr::ResetGraphicsState(state, 1);
    return state;
}

// The state is a copy taken from the context, so it stays usable after the context has been torn
// down.
struct Parsed {
    int32_t status = 0;
    gbr::GraphicsState state{};
};

// ParseFile on a context of the test's own, writing into drawing.
Parsed ParseText(const std::string& text, DrawingHandle* drawing) {
    Parsed parsed;
    TempFile file(text);
    // The caller opens and closes the file; ParseFile only reads from the handle. The temporary
    // file is a local, so it lasts until the parse is over.
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    EXPECT_GE(handle, 0);
    gbr::ParserContext context{};
    // The drawing is the test's, so the context is told that it does not own it. With emitObjects
    // set, the parse writes its objects into that drawing.
    context.ownsDrawing = 0;
    context.emitObjects = 1;
    context.drawing = drawing;
    parsed.status = gbr::ParseFile(context, handle);
    // Taken before ParserTeardown, while the context still holds the result of the parse.
    parsed.state = context.gstate;
    KernelFileClose(handle);
    context.drawing = nullptr;  // the test's drawing survives the teardown
    gbr::ParserTeardown(context);
    return parsed;
}

// The file check refuses files of 6 bytes or less: short parameters get
// line ends after them (unrecognised characters to the dispatcher).
std::string File(const std::string& body) { return body + "\r\n\r\n\r\n\r\n"; }

// Everything the drawing holds, as bytes: every object's record with its
// address fields cleared and its points appended, and the layer names.
std::vector<std::vector<uint8_t>> Contents(DrawingHandle* drawing) {
    std::vector<std::vector<uint8_t>> contents;
    for (const ObjectEntry& entry : ListObjects(drawing)) {
        // Zeroed for each object, so bytes the engine does not write compare equal between two
        // drawings. The whole buffer is compared, not just the part a kind uses.
        alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE + 64] = {};
        EXPECT_EQ(VectorGetObjectData(drawing, &entry, entry.kind, record), 1);
        std::vector<uint8_t> bytes(record, record + sizeof record);
        bytes.push_back(static_cast<uint8_t>(entry.kind));
        bytes.push_back(static_cast<uint8_t>(entry.layer));
        // The kinds whose record points to a separate array of points. Their records hold
        // addresses, which differ between two drawings of equal content, so they need the extra
        // handling below.
        const bool hasPoints = entry.kind == kObjectPolyline || entry.kind == kObjectBezier ||
                               entry.kind == kObjectPolygon || entry.kind == kObjectClosedCurve ||
                               entry.kind == kObjectPath || entry.kind == kObjectCurve ||
                               entry.kind == kObjectPolyBezier;
        if (hasPoints) {
            ObjectPoint* points = nullptr;
            int32_t count = 0;
            // PolygonObject's offsets are used for all seven kinds, which holds only as long as
            // points and count sit at the same place in each of their records.
            std::memcpy(&points, record + offsetof(PolygonObject, points), sizeof points);
            std::memcpy(&count, record + offsetof(PolygonObject, count), sizeof count);
            for (int32_t i = 0; i < count && points; i++) {
                const auto* p = reinterpret_cast<const uint8_t*>(&points[i]);
                bytes.insert(bytes.end(), p, p + sizeof(ObjectPoint));
            }
            // Must follow the loop, which still reads the points. The copy in bytes is separate
            // from record, so clearing its address afterwards does not disturb the release.
            VectorFreeObjectData(entry.kind, record);
            std::memset(bytes.data() + offsetof(PolygonObject, points), 0, sizeof(ObjectPoint*));
            // A path record holds a second address, that of its point types, and it is cleared for
            // the same reason.
            if (entry.kind == kObjectPath)
                std::fill_n(bytes.begin() + offsetof(PathObject, types), sizeof(void*), uint8_t{0});
        }
        contents.push_back(std::move(bytes));
    }
    // Layer names follow the objects as full 64-unit buffers, zeroed first so the part after the
    // name compares equal. Two drawings with different layer counts give lists of different length
    // unless the object counts make up for it.
    const int32_t layers = VectorLayerCount(drawing);
    for (int32_t i = 0; i < layers; i++) {
        uint16_t name[64] = {};
        VectorLayerName(drawing, i, name, 64);
        contents.emplace_back(reinterpret_cast<uint8_t*>(name), reinterpret_cast<uint8_t*>(name) + sizeof name);
    }
    return contents;
}

// Copies up to the terminating zero or the end of the buffer, whichever comes first, turning the
// engine's uint16_t units into char16_t so that the result compares with u"" literals.
std::u16string LayerName(DrawingHandle* drawing, int32_t index) {
    uint16_t name[64] = {};
    EXPECT_EQ(VectorLayerName(drawing, index, name, 64), 1);
    std::u16string text;
    for (int i = 0; i < 64 && name[i] != 0; i++) text.push_back(static_cast<char16_t>(name[i]));
    return text;
}

// Looks for the source file in the tree while the test runs. Tests that need a module use this to
// skip themselves or leave out some checks when the file is absent.
bool ModuleBuilt(const char* relative) { return std::filesystem::exists(testsupport::SourcePath(relative)); }

// ---- Whole files, as a table -------------------------------------------------------------

struct FileCase {
    // Also becomes the test's name, so it may hold only letters, digits and underscores and must
    // be unique in the table.
    const char* name;
    std::string body;
    // An empty function, written nullptr in the table, means the parse must leave the start state
    // as it was.
    std::function<void(gbr::GraphicsState&)> change;  // applied to the start state
    int32_t layers = 0;
};

class ParameterFiles : public ::testing::TestWithParam<FileCase> {};

// Runs one row: parse the body, apply the row's change to a fresh start state, and compare every
// listed field. A parameter that alters something the row does not mention fails as well.
TEST_P(ParameterFiles, GraphicsStateAfterTheParse) {
    const FileCase& c = GetParam();
    KernelLeakCheck leaks;
    Drawing drawing;
    const Parsed parsed = ParseText(File(c.body), drawing.get());
    EXPECT_EQ(parsed.status, 0);  // nothing drawn
    gbr::GraphicsState expected = StartState();
    if (c.change) c.change(expected);
    ExpectSameState(parsed.state, expected);
    EXPECT_EQ(VectorLayerCount(drawing.get()), c.layers);
    // Layers carry the same name whatever their index, so a second LP gives another Layer1.
    for (int32_t i = 0; i < c.layers; i++) EXPECT_EQ(LayerName(drawing.get(), i), u"Layer1");
    EXPECT_EQ(VectorObjectCount(drawing.get()), 0);
}

using G = gbr::GraphicsState;

// The step is the value of the last digit, ten to the minus decimal digits: four decimals give
// 0.0001, so the digits 10000 stand for 1.0. The letters L and A need no line here because they
// match the start state.
void Format24(G& g) {
    g.xIntDigits = 2;
    g.xDecDigits = 4;
    g.xStep = 0.0001;
    g.yIntDigits = 2;
    g.yDecDigits = 4;
    g.yStep = 0.0001;
}

// Differs from Format24 only in the integer digits. The step depends on the decimals alone and
// stays 0.0001.
void Format34(G& g) {
    g.xIntDigits = 3;
    g.xDecDigits = 4;
    g.xStep = 0.0001;
    g.yIntDigits = 3;
    g.yDecDigits = 4;
    g.yStep = 0.0001;
}

// The number reader uses -1 to say that there is no number, so a real -1 in the text comes back
// moved by 0.00001. Other negative values are not moved: -1.25 is expected unchanged below.
const double kMinusOneShifted = -1.0 - 0.00001;
// Points per millimetre: 72 points to the inch over 25.4 mm to the inch, about 2.835.
const double kMillimetre = 72.0 / 25.4;

// Each row gives a name, the text, the change expected in the start state and, where it is not 0,
// the number of layers. Pairs such as MIBackAgain set a value and then undo it, so nullptr there
// proves that the second command took effect.
const FileCase kFileCases[] = {
    // FS
    {"FSLAX24Y24", "%FSLAX24Y24*%", [](G& g) { Format24(g); }},
    {"FSTAX24Y24", "%FSTAX24Y24*%",
     [](G& g) {
         Format24(g);
         g.zeroLetter = 'T';
         // T before the digits switches the padding on, because that flag is set together with the
         // decimal digits. In the next row T comes after them, so only the letter changes.
         g.padTrailing = 1;
     }},
    {"FSAX24Y24T", "%FSAX24Y24T*%",
     [](G& g) {
         Format24(g);
         g.zeroLetter = 'T';  // too late for the padding
     }},
    {"FSLIX24Y24", "%FSLIX24Y24*%",
     [](G& g) {
         Format24(g);
         g.coordMode = 'I';
     }},
    {"FSTIX66Y33", "%FSTIX66Y33*%",
     [](G& g) {
         g.zeroLetter = 'T';
         g.coordMode = 'I';
         g.padTrailing = 1;
         // Each axis keeps its own format: X gets six decimals and a step of 1e-6, Y three and
         // 0.001.
         g.xIntDigits = 6;
         g.xDecDigits = 6;
         g.xStep = 1e-6;
         g.yIntDigits = 3;
         g.yDecDigits = 3;
         g.yStep = 0.001;
     }},
    {"FSLAX20Y09", "%FSLAX20Y09*%",
     [](G& g) {
         g.xIntDigits = 2;
         // A digit count of 0 is accepted: without decimals the step is 1.0, and with nine it is
         // 1e-9.
         g.xDecDigits = 0;
         g.xStep = 1.0;
         g.yIntDigits = 0;
         g.yDecDigits = 9;
         g.yStep = 1e-9;
     }},
    {"FSLAX2", "%FSLAX2*%", [](G& g) { g.xIntDigits = 2; }},
    {"FSLowerCase", "%fsLax24y24*%", [](G& g) { Format24(g); }},
    {"FSBlankBetweenLetters", "%F S LAX24Y24*%", [](G& g) { Format24(g); }},
    {"FSBlanksEverywhere", "%FS LA X 2 4 Y 2\r\n4 *%", [](G& g) { Format24(g); }},
    {"FSOtherLetterEndsIt", "%FSLQI*%", nullptr},  // I after Q is read by the dispatcher
    // FS with RS-274-D digit counts
    {"FSLAN2X34Y34", "%FSLAN2X34Y34*%", [](G& g) { Format34(g); }},
    {"FSLAX34Y34", "%FSLAX34Y34*%", [](G& g) { Format34(g); }},
    {"FSOldLettersGDM", "%FSLAG1D2M2X34Y34*%", [](G& g) { Format34(g); }},
    {"FSOldLettersLowerCaseAndBlanks", "%FSLA n 2 x34y34*%", [](G& g) { Format34(g); }},
    {"FSOldLetterBeforeFormatLetter", "%FSN2TAX34Y34*%",
     [](G& g) {
         // The old letter N takes its digit 2 with it, and the format letters T and A after it
         // still count.
         Format34(g);
         g.zeroLetter = 'T';
         g.padTrailing = 1;
     }},
    {"FSOldLetterWithoutDigitEndsIt", "%FSLAN*%", nullptr},
    {"FSOldLetterThenLetterEndsIt", "%FSTNI*%", [](G& g) { g.zeroLetter = 'T'; }},
    // MO
    {"MOMM", "%MOMM*%", [](G& g) { g.unitPoints = kMillimetre; }},
    {"MOIN", "%MOIN*%", nullptr},
    {"MOMMThenMOIN", "%MOMM*%\n%MOIN*%", nullptr},
    {"MOIAlone", "%MOMM*%%MOI*%", nullptr},
    {"MOMAlone", "%MOM*%", [](G& g) { g.unitPoints = kMillimetre; }},
    // MI
    {"MIA1B0", "%MIA1B0*%", [](G& g) { g.xMirror = -1; }},
    {"MIA0B1", "%MIA0B1*%", [](G& g) { g.yMirror = -1; }},
    {"MIA1B1", "%MIA1B1*%",
     [](G& g) {
         // Mirroring is kept as a factor of -1, not as a flag; this is why MIA0 puts 1 back.
         g.xMirror = -1;
         g.yMirror = -1;
     }},
    {"MIA2", "%MIA2*%", nullptr},
    {"MIBackAgain", "%MIA1B1*%%MIA0B0*%", nullptr},
    // AS
    {"ASAYBX", "%ASAYBX*%", [](G& g) { g.axisSwap = 1; }},
    {"ASAXBX", "%ASAXBX*%", [](G& g) { g.axisSwap = 1; }},
    {"ASAXBY", "%ASAXBY*%", nullptr},
    {"ASAYBY", "%ASAYBY*%", nullptr},
    {"ASBX", "%ASBX*%", [](G& g) { g.axisSwap = 1; }},
    {"ASAZ", "%ASAZ*%", nullptr},
    // IP
    {"IPNEG", "%IPNEG*%", [](G& g) { g.imageNegative = 1; }},
    {"IPNOT", "%IPNOT*%", [](G& g) { g.imageNegative = 1; }},
    {"IPPOS", "%IPPOS*%", nullptr},
    {"IPNEGThenIPPOS", "%IPNEG*%%IPPOS*%", nullptr},
    {"IPNEGThenIPPQS", "%IPNEG*%%IPPQS*%", nullptr},  // set at once, before the Q is refused
    // IR
    {"IR90", "%IR90*%", [](G& g) { g.imageRotation = 90.0; }},
    {"IREmpty", "%IR*%", nullptr},
    {"IRBlankBeforeAngle", "%IR 270*%", [](G& g) { g.imageRotation = 270.0; }},
    {"IRMinusOne", "%IR-1*%", [](G& g) { g.imageRotation = kMinusOneShifted; }},
    {"IRFraction", "%IR45.5*%", [](G& g) { g.imageRotation = 45.5; }},
    // LP
    {"LPCTwice", "%LPC*%\n%LPC*%", [](G& g) { g.layerClear = 1; }, 2},
    {"LPCThenLPD", "%LPC*%%LPD*%", nullptr, 2},
    {"LPD", "%LPD*%", nullptr, 1},
    {"LPOther", "%LPQ*%", nullptr, 0},
    // SF, OF, IO
    {"SFA2B05", "%SFA2B0.5*%",
     [](G& g) {
         // The offset and scale rows write each number straight to its field. An axis not named in
         // the command keeps its old value, as SFBOnly shows.
         g.xScale = 2.0;
         g.yScale = 0.5;
     }},
    {"SFBOnly", "%SFB-1*%", [](G& g) { g.yScale = kMinusOneShifted; }},
    {"OFA05BMinus125", "%OFA0.5B-1.25*%",
     [](G& g) {
         g.xOffset = 0.5;
         g.yOffset = -1.25;
     }},
    {"OFMissingNumber", "%OFA*%", nullptr},
    {"OFStopsAtMissingNumber", "%OFA1BQ*%", [](G& g) { g.xOffset = 1.0; }},
    {"IOA1BMinus1", "%IOA1B-1*%",
     [](G& g) {
         g.xImageOffset = 1.0;
         g.yImageOffset = kMinusOneShifted;
     }},
    // Parameters passed over whole.
    // The MOMM after them shows that the parse went on behind them.
    {"SkippedParameters", "%IJA1B1*%%INNAME*%%KOC*%%LNlayer*%%PFname*%%SRX2Y3I1J1*%%MOMM*%",
     [](G& g) { g.unitPoints = kMillimetre; }},
    // X2 attributes are passed over whole.
    {"X2Attributes",
     "%TF.GenerationSoftware,KiCad,Pcbnew,8.0.5*%\n%TF.FileFunction,Copper,L1,Top*%\n"
     "%TA.AperFunction,SMDPad,CuDef*%\n%TO.C,X1*%\n%TO.N,D3*%\n%TO.C,Y1*%\n%TD*%\n%td.N*%\n%T O.P,FS1,MO2*%\n"
     "%MOMM*%",
     [](G& g) { g.unitPoints = kMillimetre; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParameterFiles, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& p) { return p.param.name; });

// ---- The handlers called directly: what they return and give back -------------------------

struct HandlerCase {
    const char* name;
    std::string text;  // starts with the command's two letters
    int32_t (*handler)(gbr::ParserContext&);
    // In the table, 1 goes with a parameter that was read or given up at an unexpected character,
    // and 0 with input that ran out before its end.
    int32_t status;
    // A value of -1 skips this check, as in the rows whose input runs out. A 0 is a real
    // expectation: it is what Next gives after the last byte.
    int next;  // the character the dispatcher reads next
};

class Handlers : public ::testing::TestWithParam<HandlerCase> {};

// Calls a handler outside the dispatcher. The stream also gets a drawing, because the layer
// polarity handler adds a layer to it.
TEST_P(Handlers, StatusAndNextCharacter) {
    const HandlerCase& c = GetParam();
    KernelLeakCheck leaks;
    Drawing drawing;
    StreamOver stream(c.text, drawing.get());
    ASSERT_TRUE(stream.ready());
    // Steps over the command's two letters, which the dispatcher has already read by the time it
    // calls a handler.
    stream.Skip(2);
    EXPECT_EQ(c.handler(stream.context()), c.status);
    if (c.next >= 0) {
        EXPECT_EQ(stream.Next(), static_cast<uint8_t>(c.next));
    }
}

// The next character shows who consumed what. A '%' after "*%" means that the handler took the
// star; a '*' or a letter means that the handler met something it could not use and gave it back
// for the dispatcher to read.
const HandlerCase kHandlerCases[] = {
    {"FormatEndsAtStar", "FSLAX24Y24*%", gbr::ParamFormat, 1, '%'},
    {"FormatEndsAtPercent", "FSLAX24Y24%X", gbr::ParamFormat, 1, 'X'},
    {"FormatMissingDecimalGivesStarBack", "FSLAX2*%", gbr::ParamFormat, 1, '*'},
    {"FormatMissingIntegerGivesStarBack", "FSLAX*%", gbr::ParamFormat, 1, '*'},
    {"FormatOldLetters", "FSLAN2X34Y34*%", gbr::ParamFormat, 1, '%'},
    {"FormatOldLetterWithoutDigit", "FSLAN*%", gbr::ParamFormat, 1, '*'},
    {"FormatOldLetterThenLetter", "FSLANX34*%", gbr::ParamFormat, 1, 'X'},
    {"FormatOtherLetter", "FSLAQ*%", gbr::ParamFormat, 1, 'Q'},
    {"FormatBlankThenStarIsGivenBack", "FSLA *%", gbr::ParamFormat, 1, '*'},
    {"FormatInputRunsOut", "FSLA   ", gbr::ParamFormat, 0, -1},
    {"FormatOldLetterAtTheEnd", "FSLAN  ", gbr::ParamFormat, 0, -1},
    {"MirrorGivesTwoBack", "MIA2*%", gbr::ParamMirror, 1, '2'},
    {"MirrorInputRunsOutAfterA", "MIA  ", gbr::ParamMirror, 0, -1},
    {"UnitsOtherLetter", "MOX*%", gbr::ParamUnits, 1, 'X'},
    {"UnitsInputRunsOut", "MOMM  ", gbr::ParamUnits, 0, -1},
    {"AxisOtherLetter", "ASAZ*%", gbr::ParamAxisSelect, 1, 'Z'},
    {"AxisOtherFirstLetter", "ASC*%", gbr::ParamAxisSelect, 1, 'C'},
    {"AxisInputRunsOut", "ASA   ", gbr::ParamAxisSelect, 0, -1},
    {"PolarityRefusesO", "IPNOT*%", gbr::ParamImagePolarity, 1, 'O'},
    {"PolarityRefusesSecondLetter", "IPPX*%", gbr::ParamImagePolarity, 1, 'X'},
    {"PolarityWhole", "IPPOS*%", gbr::ParamImagePolarity, 1, '%'},
    {"PolarityInputRunsOut", "IPNE  ", gbr::ParamImagePolarity, 0, -1},
    {"RotationEmpty", "IR*%", gbr::ParamImageRotation, 1, '%'},
    {"RotationLetter", "IRX*%", gbr::ParamImageRotation, 1, 'X'},
    {"RotationAngle", "IR90*%", gbr::ParamImageRotation, 1, '%'},
    {"OffsetMissingNumber", "OFAX*%", gbr::ParamOffset, 1, 'X'},
    {"OffsetOtherLetter", "OFC*%", gbr::ParamOffset, 1, 'C'},
    {"ScaleWhole", "SFA1B2*%", gbr::ParamScale, 1, '%'},
    {"ImageOffsetWhole", "IOA1B2*%", gbr::ParamImageOffset, 1, '%'},
    {"LayerOtherLetter", "LPX*%", gbr::ParamLayerPolarity, 1, 'X'},
    {"LayerWhole", "LPC*%", gbr::ParamLayerPolarity, 1, '%'},
    {"SkipToStar", "KOCX1Y1D03*%", gbr::SkipParameter, 1, '%'},
    {"SkipToPercent", "INX1%*", gbr::SkipParameter, 1, '*'},
    {"SkipRunsOut", "LNabc", gbr::SkipParameter, 0, -1},
    {"SkipLastByteIsStar", "LNab*", gbr::SkipParameter, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Handlers, ::testing::ValuesIn(kHandlerCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& p) { return p.param.name; });

// The 3 is stored as soon as it is read, and the star then ends the command. The text has no
// decimal digit, so the decimals, the step and the padding keep the values they had before,
// although the letter is already T.
TEST(Handlers, FormatFieldsKeepTheirNewValuesWhenANumberIsMissing) {
    StreamOver stream("FSTAX3*%");
    ASSERT_TRUE(stream.ready());
    stream.Skip(2);
    EXPECT_EQ(gbr::ParamFormat(stream.context()), 1);
    const gbr::GraphicsState& g = stream.state();
    EXPECT_EQ(g.zeroLetter, 'T');
    EXPECT_EQ(g.xIntDigits, 3);
    EXPECT_EQ(g.xDecDigits, 3);
    EXPECT_EQ(g.xStep, 0.001);
    EXPECT_EQ(g.padTrailing, 0);  // set only with the decimal digits
}

// A number whose end is the first character of the next fill needs memory
// to give that character back; when it cannot be had the handler ends
// positively with the state as it was. The numbers themselves take none:
// with every allocation failing, FS reads its digit counts.
TEST(Handlers, OutOfMemoryInANumberEndsTheHandlerPositively) {
    struct Case {
        const char* text;  // the number's last character is the fill's last
        int32_t (*handler)(gbr::ParserContext&);
    };
    for (const Case& c : {Case{"OFA1B2*%", gbr::ParamOffset}, Case{"SFA1B2*%", gbr::ParamScale},
                          Case{"IOA1B2*%", gbr::ParamImageOffset}, Case{"IR90*%", gbr::ParamImageRotation}}) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string(gbr::kFillSize - 4, '%') + c.text;
        KernelLeakCheck leaks;
        StreamOver stream(text);
        ASSERT_TRUE(stream.ready());
        stream.Skip(gbr::kFillSize - 2);
        const gbr::GraphicsState before = stream.state();
        KernelFailAllocation(1, 0);
        const int32_t status = c.handler(stream.context());
        KernelFailAllocation(0, 0);
        EXPECT_EQ(status, 1);
        ExpectSameState(stream.state(), before);
    }
    KernelLeakCheck leaks;
    StreamOver stream("FSLAX24Y24*%");
    ASSERT_TRUE(stream.ready());
    stream.Skip(2);
    KernelFailAllocation(1, 1);
    const int32_t status = gbr::ParamFormat(stream.context());
    KernelFailAllocation(0, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(stream.state().xIntDigits, 2);
    EXPECT_EQ(stream.state().yDecDigits, 4);
}

// One polarity per command: the first letter is the command's and adds the
// one layer; further C and D letters are passed over (they once added a
// layer each, 735 bytes a letter outside every limit).
TEST(Handlers, LayerPolarityAddsOneLayerPerCommand) {
    struct Case {
        const char* text;
        int32_t clear;
        int32_t layers;
        uint8_t current;
    };
    // In "LPDCC*%" the D decides, so clear is 0 with one layer, and the two C are passed over up
    // to the star. In "LPCX1*%" the X ends the command and is given back, which leaves C as the
    // current character.
    const Case cases[] = {
        {"LPC*%", 1, 1, '*'}, {"LPD*%", 0, 1, '*'},     {"LPCDC*%", 1, 1, '*'},
        {"LPDCC*%", 0, 1, '*'}, {"LP D C*%", 0, 1, '*'}, {"LPCX1*%", 1, 1, 'C'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Drawing drawing;
        StreamOver stream(c.text, drawing.get());
        ASSERT_TRUE(stream.ready());
        stream.Skip(2);
        EXPECT_EQ(gbr::ParamLayerPolarity(stream.context()), 1);
        EXPECT_EQ(stream.state().layerClear, c.clear);
        EXPECT_EQ(VectorLayerCount(drawing.get()), c.layers);
        EXPECT_EQ(gbr::CurrentChar(stream.context().input), c.current);
    }
}

// Both switches for objects are turned off, yet the layer must still appear: adding it does not
// depend on whether the parse draws anything.
TEST(Handlers, LayerPolarityAddsALayerInAParseWithoutObjects) {
    Drawing drawing;
    StreamOver stream("LPD*%", drawing.get());
    ASSERT_TRUE(stream.ready());
    stream.context().emitObjects = 0;
    stream.state().emitEnabled = 0;
    stream.Skip(2);
    EXPECT_EQ(gbr::ParamLayerPolarity(stream.context()), 1);
    EXPECT_EQ(VectorLayerCount(drawing.get()), 1);
}

// G04: the comment ends at '*', '%', a line feed or a carriage return, which
// stays the current character.
TEST(SkipComment, EndsAtItsTerminators) {
    // current is the terminator the comment stopped at, and next the character after it, so the
    // pair shows that the skip neither stops short nor eats the following command. Words such as
    // X1Y1D03 inside a comment are passed over as text.
    struct Case {
        const char* text;
        int32_t status;
        uint8_t current;
        int next;
    };
    const Case cases[] = {
        {"G04 a comment\nX1", 1, '\n', 'X'},  {"G04 a comment\rX1", 1, '\r', 'X'},
        {"G04 a comment*X1", 1, '*', 'X'},    {"G04 a comment%X1", 1, '%', 'X'},
        {"G04 X1Y1D03 and D3*M", 1, '*', 'M'}, {"G04 ab*", 1, '*', 0},
        {"G04 to the end", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StreamOver stream(c.text);
        ASSERT_TRUE(stream.ready());
        stream.Skip(3);  // the G word's last digit is current
        EXPECT_EQ(gbr::SkipComment(stream.context()), c.status);
        if (c.status == 1) {
            EXPECT_EQ(stream.Current(), c.current);
        }
        if (c.next >= 0) {
            EXPECT_EQ(stream.Next(), static_cast<uint8_t>(c.next));
        }
    }
}

// The skippers give up at different points: a parameter when the file's last
// byte has been read, a comment only once the reader is past the end.
TEST(Skippers, WhereTheyGiveUp) {
    {
        StreamOver stream("LNabc");
        ASSERT_TRUE(stream.ready());
        stream.Skip(2);
        EXPECT_EQ(gbr::SkipParameter(stream.context()), 0);
        // A remaining count of 0 means that the last byte was taken and no further read was tried.
        // The comment below ends at -1, one read past the end; the difference decides whether a
        // star as the very last byte still closes a parameter.
        EXPECT_EQ(stream.remaining(), 0);
    }
    {
        StreamOver stream("G04 abc");
        ASSERT_TRUE(stream.ready());
        stream.Skip(3);
        EXPECT_EQ(gbr::SkipComment(stream.context()), 0);
        EXPECT_EQ(stream.remaining(), -1);
    }
}

// The same through the dispatcher, once the G-code module exists.
TEST(SkipComment, EndsAtALineEndInAParse) {
    if (!ModuleBuilt("Common/G.cpp")) GTEST_SKIP() << "the G-code module is not built yet";
    Drawing drawing;
    // The first comment has no star and ends at the line feed, so IPNEG inside it does nothing
    // while MOMM on the next line works. The second ends at '%', which opens a parameter, so MIA1
    // is carried out.
    const Parsed parsed = ParseText("G04 no star here IPNEG\n%MOMM*%\nG04 %MIA1*%\n", drawing.get());
    EXPECT_EQ(parsed.status, 0);
    gbr::GraphicsState expected = StartState();
    expected.unitPoints = kMillimetre;
    expected.xMirror = -1;  // the comment ended at the '%'
    ExpectSameState(parsed.state, expected);
}

// LP closes an open region through the G37 action, once that exists.
TEST(Handlers, LayerPolarityClosesTheRegion) {
    if (!ModuleBuilt("Common/G.cpp")) GTEST_SKIP() << "the G-code module is not built yet";
    Drawing drawing;
    StreamOver stream("LPC*%", drawing.get());
    ASSERT_TRUE(stream.ready());
    // The region is opened by setting the state directly, without a G36 in the text, so the
    // handler alone is responsible for closing it.
    stream.state().regionMode = 1;
    stream.Skip(2);
    EXPECT_EQ(gbr::ParamLayerPolarity(stream.context()), 1);
    EXPECT_EQ(stream.state().regionMode, 0);
}

// ---- fltLoad in drawing mode -----------------------------------------------------------------

TEST(LayerPolarity, TwoLPCThroughFltLoadGiveTwoLayers) {
    // Takes the same path as a real load, through fltLoad into a drawing. The second LPC repeats
    // the polarity already in force and still adds a layer.
    KernelLeakCheck leaks;
    Drawing drawing;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing("%LPC*%\n%LPC*%\n", drawing.get()), 0);
    ASSERT_EQ(VectorLayerCount(drawing.get()), 2);
    EXPECT_EQ(LayerName(drawing.get(), 0), u"Layer1");
    EXPECT_EQ(LayerName(drawing.get(), 1), u"Layer1");
}

// ---- Old format letters and attributes against equivalent files ------------------------------------------

// The same drawing, written by an older tool with RS-274-D digit counts and
// by a current one.
const char* kOldFormatBody =
    "%MOIN*%\n%IPPOS*%\n%ASAXBY*%\nG74*%FSLAN2X34Y34*%\n%ADD10C,0.0100*%\n%ADD18R,0.0480X0.0560*%\n"
    "G54D10*\nG01X0002300Y0005100D02*\nY0003950D01*\nX0002400Y0003850D01*\nG54D18*\nX0010000Y0003200D03*\n"
    "X0011000Y0004200D02*\nM02*\n";

// Replaces the first match and returns the text unchanged if there is none. The caller checks that
// the result differs, since otherwise it would compare a file with itself.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The two files differ only in the N2 of the format command. Equal states and equal contents show
// that the old letter is passed over with its digit and does not disturb the 3.4 digits after it.
TEST(OldFormatLetters, SameDrawingAsWithoutThem) {
    KernelLeakCheck leaks;
    const std::string old = kOldFormatBody;
    const std::string current = Replace(old, "%FSLAN2X34Y34*%", "%FSLAX34Y34*%");
    ASSERT_NE(old, current);
    Drawing a;
    Drawing b;
    const Parsed withLetters = ParseText(old, a.get());
    const Parsed without = ParseText(current, b.get());
    EXPECT_EQ(withLetters.status, without.status);
    ExpectSameState(withLetters.state, without.state);
    EXPECT_EQ(withLetters.state.xIntDigits, 3);
    EXPECT_EQ(withLetters.state.xDecDigits, 4);
    EXPECT_EQ(withLetters.state.yIntDigits, 3);
    EXPECT_EQ(withLetters.state.yDecDigits, 4);
    EXPECT_EQ(withLetters.state.xStep, 0.0001);
    EXPECT_EQ(Contents(a.get()), Contents(b.get()));
    // Comparing two empty drawings would also succeed, so once the blocks module is there the test
    // demands objects. The last move before M02 leaves the position at X 11000 and Y 4200 steps of
    // 0.0001.
    if (ModuleBuilt("Common/blocks.cpp")) {
        EXPECT_GT(VectorObjectCount(a.get()), 0);
        // X0011000 is 1.1 inches, not 11.
        EXPECT_DOUBLE_EQ(withLetters.state.curX, 1.1);
        EXPECT_DOUBLE_EQ(withLetters.state.curY, 0.42);
    }
}

TEST(OldFormatLetters, CorpusFileReadsItsDigitCounts) {
    const std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::string path = corpus + "/gerbv/example/orcad/rs232_cm.top";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    KernelLeakCheck leaks;
    Drawing drawing;
    const int32_t handle = KernelFileOpen(path.c_str(), 0x4000, 0x100);
    ASSERT_GE(handle, 0);
    // Built by hand because ParseText takes text, not a path. The braces zero the context, so
    // ownsDrawing is 0 and the drawing stays the test's.
    gbr::ParserContext context{};
    context.emitObjects = 1;
    context.drawing = drawing.get();
    const int32_t status = gbr::ParseFile(context, handle);
    // The state is copied and the drawing detached before the teardown, in the same order as in
    // ParseText.
    const gbr::GraphicsState state = context.gstate;
    KernelFileClose(handle);
    context.drawing = nullptr;
    gbr::ParserTeardown(context);
    // Only a negative status counts as failure; how much the file draws is left open, since the
    // test is about the digit counts.
    EXPECT_GE(status, 0);
    EXPECT_EQ(state.xIntDigits, 3);
    EXPECT_EQ(state.xDecDigits, 4);
    EXPECT_EQ(state.yIntDigits, 3);
    EXPECT_EQ(state.yDecDigits, 4);
    EXPECT_EQ(state.xStep, 0.0001);
    EXPECT_EQ(state.yStep, 0.0001);
}

// A file written the way current design tools write X2 headers and object
// attributes, and the same file without its attributes.
const char* kAttributeLines[] = {
    "%TF.GenerationSoftware,KiCad,Pcbnew,8.0.5*%\n",
    "%TF.CreationDate,2024-10-06T22:29:13+02:00*%\n",
    "%TF.ProjectId,carte_test,63617274-655f-4746-9573-742e6b696361,0*%\n",
    "%TF.SameCoordinates,Original*%\n",
    "%TF.FileFunction,Copper,L1,Top*%\n",
    "%TF.FilePolarity,Positive*%\n",
    "%TA.AperFunction,SMDPad,CuDef*%\n",
    "%TD*%\n",
    "%TA.AperFunction,Conductor*%\n",
    "%TD*%\n",
    "%TO.P,Y1,1,XTAL*%\n",
    "%TO.N,D3*%\n",
    "%TO.C,Y1*%\n",
    "%TO.C,X1*%\n",
    "%TD*%\n",
    "%TO.N,GND*%\n",
    "%T A.AperFunction,ViaPad*%\n",
    "%td*%\n",
};

std::string AttributedFile(bool withAttributes) {
    // Gives attribute line i or nothing, so the two versions of the file differ in those lines
    // alone. The indices follow the order of kAttributeLines: 0 to 5 are the header, 6 to 9
    // surround the apertures and 10 to 17 sit among the objects. Inserting a line shifts those
    // after it.
    const auto a = [&](int i) { return withAttributes ? std::string(kAttributeLines[i]) : std::string(); };
    std::string text;
    for (int i = 0; i < 6; i++) text += a(i);
    text += "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\nG01*\n";
    text += a(6) + "%ADD10R,1.500000X1.000000*%\n" + a(7);
    text += a(8) + "%ADD11C,0.250000*%\n" + a(9);
    text += "D10*\n" + a(10) + a(11) + a(12) + "X1000000Y2000000D03*\n";
    text += a(13) + "X3000000Y2000000D03*\n" + a(14);
    text += "D11*\n" + a(15) + "X1000000Y2000000D02*\nX3000000Y2000000D01*\n" + a(16) + a(17);
    text += "M02*\n";
    return text;
}

TEST(X2Attributes, SameDrawingAsWithoutThem) {
    KernelLeakCheck leaks;
    Drawing a;
    Drawing b;
    const Parsed with = ParseText(AttributedFile(true), a.get());
    const Parsed without = ParseText(AttributedFile(false), b.get());
    EXPECT_EQ(with.status, without.status);
    ExpectSameState(with.state, without.state);
    EXPECT_EQ(Contents(a.get()), Contents(b.get()));
    EXPECT_EQ(VectorObjectCount(a.get()), VectorObjectCount(b.get()));
    EXPECT_EQ(VectorLayerCount(a.get()), 1);  // the LPD
    if (ModuleBuilt("Common/blocks.cpp")) {
        // The status is 1 when something was drawn; the files that draw nothing are expected to
        // give 0.
        EXPECT_EQ(with.status, 1);
        EXPECT_GT(VectorObjectCount(a.get()), 0);  // two flashes and a stroke
    }
}

TEST(X2Attributes, ObjectAttributesDoNotMoveOrFlash) {
    // Read literally, %TO.C,X1*% would set X and %TO.N,D3*% would flash.
    Drawing drawing;
    const Parsed parsed = ParseText("%FSLAX24Y24*%\n%TO.C,X1*%\n%TO.N,D3*%\n%TO.C,Y1*%\n", drawing.get());
    EXPECT_EQ(parsed.status, 0);
    // Only the format command may leave a trace. The changed format also shows that the parse was
    // under way before the attributes came.
    gbr::GraphicsState expected = StartState();
    Format24(expected);
    ExpectSameState(parsed.state, expected);
    EXPECT_EQ(VectorObjectCount(drawing.get()), 0);
}

// ---- Out of memory over a parse that uses every handler ---------------------------------------

// Every parameter handler, the skippers, the attributes, a comment, and a
// give-back across a fill boundary (the '2' of %MIA2*% is the first
// character of the second fill).
std::string EveryHandlerFile() {
    // Most settings are made and then undone, such as MOMM followed by MOIN or IR90 by IR0, so
    // both values pass through each handler and the drawing commands at the end run in a nearly
    // plain state.
    std::string head =
        "G04 every handler*\n%FSLAN2X24Y24*%\n%MOMM*%\n%MOIN*%\n%ASAYBX*%\n%ASAXBY*%\n%MIA1B0*%\n%MIA0B0*%\n"
        "%OFA0.5B-1.25*%\n%OFA0B0*%\n%SFA2B0.5*%\n%SFA1B1*%\n%IOA1B-1*%\n%IOA0B0*%\n%IPNEG*%\n%IPPOS*%\n"
        "%IR90*%\n%IR0*%\n%IJA1B1*%\n%INNAME*%\n%KOC*%\n%LNlayer*%\n%PFname*%\n%SRX1Y1I0J0*%\n"
        "%TF.FileFunction,Copper,L1,Top*%\n%TA.AperFunction,Conductor*%\n%TO.C,X1*%\n%TD*%\n%LPC*%\n%LPD*%\n";
    const std::string boundary = "%MIA";
    const size_t fill = 1024;
    // Counts the text so far, the empty %IN*% wrapper and the four characters of %MIA; the rest of
    // the 1024 is filled with x inside the IN parameter. If used were 900, 124 of them would be
    // added.
    const size_t used = head.size() + std::string("%IN*%\n").size() + boundary.size();
    // The subtraction below is unsigned: if the head outgrew the fill, it would wrap to a huge
    // length instead of going negative. Commands added to the head use up this room.
    EXPECT_LT(used, fill);
    head += "%IN" + std::string(fill - used, 'x') + "*%\n" + boundary;
    EXPECT_EQ(head.size(), fill);
    std::string text = head + "2*%\n%ADD10C,0.010*%\nG54D10*\nX0Y0D02*\nX10000Y0D01*\n%IR*%\nM02*\n";
    return text;
}

TEST(OutOfMemory, EveryHandlerUnderInjection) {
    const std::string text = EveryHandlerFile();
    ASSERT_EQ(text[1024], '2');
    TempFile file(text);
    int32_t reference = 0;
    int32_t referenceLayers = 0;
    {
        KernelLeakCheck leaks;
        Drawing drawing;
        reference = testsupport::LoadIntoDrawing(file.path(), drawing.get());
        referenceLayers = VectorLayerCount(drawing.get());
    }
    EXPECT_GE(reference, 0);
    EXPECT_EQ(referenceLayers, 2);
    // -1 for a block that cannot be had; otherwise a number whose give-back
    // fails inside a parameter only ends that parameter, and the parse ends
    // as it would without the fault.
    const long runs = testsupport::SweepFailingAllocations(file.path(), reference);
    EXPECT_GT(runs, 5);
    RecordProperty("runs", static_cast<int>(runs));  // the stream's buffer and its growth, the layers, the aperture
}

}  // namespace
