// Aperture macros: what an AM command stores, how redefinitions replace
// macros and apertures, and the instance the evaluator builds from a macro's
// text (operators, variables, comments and variable definitions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

// Marker the evaluator stores after the values of each primitive that a star closes. Expected
// lists below carry it as an ordinary element, so "1,2*" is written {1, 2, E}, while "1,2" without
// the star ends at {1, 2}.
constexpr double E = gbr::kEndOfPrimitive;

// Parses text into a fresh drawing and lets inspect look at the context
// before it is torn down.
int32_t Parse(const std::string& text, const std::function<void(gbr::ParserContext&)>& inspect = nullptr,
              int32_t emit = 1) {
    // Drawing and file are declared ahead of the context so that both outlive the parse, the
    // inspection and the teardown.
    Drawing drawing;
    TempFile file(text);
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    // EXPECT, not ASSERT: the fatal form returns without a value and so does not compile in a
    // function that returns int32_t.
    EXPECT_GE(handle, 0);
    gbr::ParserContext context{};
    context.emitObjects = emit;
    context.drawing = drawing.get();
    const int32_t status = gbr::ParseFile(context, handle);
    // Runs while the file is open and the context's lists are alive, so a callback can walk them
    // and even select apertures again. Pointers taken from the context must not be kept after it
    // returns. A failing ASSERT inside the callback leaves only the callback, so the close and the
    // teardown below still happen.
    if (inspect) inspect(context);
    KernelFileClose(handle);
    context.drawing = nullptr;  // the drawing is this function's
    gbr::ParserTeardown(context);
    return status;
}

// Walks the list from its head and returns the first entry with this D-code, or null. The result
// belongs to the context and is usable only inside an inspect callback.
gbr::Aperture* FindAperture(gbr::ParserContext& context, int32_t dcode) {
    for (gbr::Aperture* a = context.apertureHead; a; a = a->next)
        if (a->dcode == dcode) return a;
    return nullptr;
}

// Copies the values out so that they can be compared with a plain list and outlive the block. A
// null aperture and one without an instance both give an empty vector, so a missing aperture shows
// up as a failed comparison instead of a crash. A test that must tell the two apart has to look at
// the pointers itself.
std::vector<double> InstanceOf(const gbr::Aperture* aperture) {
    if (!aperture || !aperture->instance) return {};
    return std::vector<double>(aperture->instance, aperture->instance + aperture->instanceCount);
}

// List order is part of what the callers check, since a redefinition must neither move nor add an
// entry. A null name gets a placeholder because constructing a std::string from null is undefined.
std::vector<std::string> MacroNames(gbr::ParserContext& context) {
    std::vector<std::string> names;
    for (gbr::ApertureMacro* m = context.macroHead; m; m = m->next) names.emplace_back(m->name ? m->name : "<none>");
    return names;
}

// Instantiates body with the given modifiers, as a selection would.
struct Built {
    // 1 when the whole text was evaluated, 0 when a malformed expression stopped it, -1 when
    // memory ran out.
    int32_t status = 0;
    // Every stored value, including the markers that close primitives. After a status of 0 it
    // still holds what was evaluated before the bad expression.
    std::vector<double> values;
    int32_t primitives = 0;
};

// Builds a macro and an aperture by hand, with no parser involved. The modifiers come in by value
// because the aperture takes a writable pointer, and the body is copied for the same reason.
// Modifier 0 of the vector is what the text calls $1.
Built Instantiate(const std::string& body, std::vector<double> modifiers) {
    std::string text = body;
    gbr::ApertureMacro macro{};
    macro.body = text.data();
    macro.bodyLength = static_cast<int32_t>(text.size());
    gbr::Aperture aperture{};
    // Without modifiers the aperture gets a null pointer and a count of 0, not whatever data()
    // returns for an empty vector.
    aperture.modifiers = modifiers.empty() ? nullptr : modifiers.data();
    aperture.modifierCount = static_cast<int32_t>(modifiers.size());
    Built built;
    built.status = gbr::InstantiateMacro(macro, aperture);
    // The values have to be copied before the block is freed two lines below.
    built.values = InstanceOf(&aperture);
    built.primitives = aperture.primitiveCount;
    // Tests for the block, not for the status: "1,A" fails with status 0 and yet leaves an
    // instance holding the 1. The macro's text and the modifiers are locals here and are not
    // freed.
    if (aperture.instance) KernelFree(aperture.instance, 1, "macro_test");
    return built;
}

std::string Repeat(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; i++) all += text;
    return all;
}

// ---- The evaluator -------------------------------------------------------------------

struct EvalCase {
    // Shown through SCOPED_TRACE when a check fails; it has no part in the evaluation.
    const char* name;
    std::string body;
    std::vector<double> modifiers;
    int32_t status;
    // The complete instance in order, with E wherever a star closed a primitive. For a failing
    // case these are the values in front of the bad expression.
    std::vector<double> values;
    // Counts closed primitives only. Comments and variable definitions also end in a star but add
    // nothing, and "1,2" without a star counts as 0.
    int32_t primitives;
};

// Each case is evaluated on its own macro and aperture, so variables defined in one case cannot
// reach the next.
TEST(InstantiateMacro, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    // In most cases $1 is 0.5 and $2 is 0.25, so $3 is the first reference beyond the modifiers.
    const std::vector<double> m{0.5, 0.25};
    std::vector<double> twelve;
    // Modifier i is i x 1.5, which makes $10 15.0 and $12 18.0. Reading only the first digit of
    // the index would give $1, 1.5, followed by a stray number.
    for (int i = 1; i <= 12; i++) twelve.push_back(i * 1.5);
    // The longest operand that is accepted. One more character is refused, and a decimal point
    // counts as a character: "0." and 28 digits make 30.
    const std::string digits29(29, '1');
    // A product corrects the running sum by its last term. "$1+$2x2" reaches 0.75, takes 0.25 out
    // again and adds 0.25 x 2, giving 1.0; plain left to right would give 1.5. "10-2x3" goes 8,
    // back to 10, then 10 - 6 = 4. "x3" starts from a sum of 0 and a term of 1, so it is 0 - 1 + 3
    // = 2. In "$1.5" the index ends at the point, leaving 0.5 + .5 = 1.0. Defining $5 fills
    // skipped indexes with 0, while a reference past the highest defined one fails.
    const EvalCase cases[] = {
        // The combining rule: 'x' and '/' bind tighter without brackets.
        {"variable", "$1", m, 1, {0.5}, 0},
        {"product", "$1x2", m, 1, {1.0}, 0},
        {"product after sum", "$1+$2x2", m, 1, {1.0}, 0},
        {"quotient after sum", "1+6/2", m, 1, {4.0}, 0},
        {"difference", "$1-$2", m, 1, {0.25}, 0},
        {"negation", "-$1", m, 1, {-0.5}, 0},
        {"chained product", "2x3x4", m, 1, {24.0}, 0},
        {"product after difference", "10-2x3", m, 1, {4.0}, 0},
        {"leading operator works on a term of 1", "x3", m, 1, {2.0}, 0},
        {"operands without operator add", "$1$2", m, 1, {0.75}, 0},
        {"variable then number", "$1.5", m, 1, {1.0}, 0},
        {"upper-case X multiplies", "1+2X3", m, 1, {7.0}, 0},
        {"X and a variable", "1.08239X$1", m, 1, {1.08239 * 0.5}, 0},
        {"division by zero is IEEE", "1/0", m, 1, {inf}, 0},
        {"number text read as far as it forms a number", "1.2.3", m, 1, {1.2}, 0},
        // Structure: primitives, empty expressions, the end of the text.
        {"donut", "1,1,$1,0,0*1,0,$2,0,0*", m, 1, {1, 1, 0.5, 0, 0, E, 1, 0, 0.25, 0, 0, E}, 2},
        {"empty expression", "1,,2*", m, 1, {1, 2, E}, 1},
        {"comma before star", "1,2,*", m, 1, {1, 2, E}, 1},
        {"no final star", "1,2", m, 1, {1, 2}, 0},
        {"empty text", "", m, 1, {}, 0},
        {"tenth and twelfth modifier", "$10,$12*", twelve, 1, {15.0, 18.0, E}, 1},
        // Values equal to a sentinel are moved off it.
        {"end of values", "100000", m, 1, {100000.0001}, 0},
        {"bad value", "100001", m, 1, {100001.0001}, 0},
        {"end of primitive", "99999+3", m, 1, {100002.0001}, 0},
        // Malformed expressions stop the evaluation; earlier values stay.
        {"six index digits", "1,$123456", m, 0, {1}, 0},
        {"variable above the modifiers", "1,$3", m, 0, {1}, 0},
        {"variable without modifiers", "$1", {}, 0, {}, 0},
        {"$0", "1,$0", m, 0, {1}, 0},
        {"$ without digit", "1,$x", m, 0, {1}, 0},
        {"letter", "1,A", m, 0, {1}, 0},
        {"bracket", "1,(2)", m, 0, {1}, 0},
        {"two operators", "1,2+-3", m, 0, {1}, 0},
        {"operator at the end", "1,2+*", m, 0, {1}, 0},
        {"29-character operand", "1," + digits29, m, 1, {1, 1.11111111111111111111111111111e28}, 0},
        {"30-character operand", "1," + digits29 + "1", m, 0, {1}, 0},
        {"30-character operand with a point", "1,0." + std::string(28, '5'), m, 0, {1}, 0},
        // Comment primitives are passed over whole.
        {"leading comment", "0Rectanglewithroundedcorners*1,1,$1,0,0*", m, 1, {1, 1, 0.5, 0, 0, E}, 1},
        {"comment naming a variable", "0$1Roundingradius*1,1,$1*", m, 1, {1, 1, 0.5, E}, 1},
        {"comment starting with digits", "02mmpad*1,1,1*", m, 1, {1, 1, 1, E}, 1},
        {"comment with commas and operators", "0Text,x$9/(a)*1,1*", m, 1, {1, 1, E}, 1},
        {"comment between primitives", "1,1,$1,0,0*0Hole*1,0,$2,0,0*", m, 1,
         {1, 1, 0.5, 0, 0, E, 1, 0, 0.25, 0, 0, E}, 2},
        {"comments in a row", "0a*0b*0c*1,1*", m, 1, {1, 1, E}, 1},
        {"trailing comment without star", "1,1*0end", m, 1, {1, 1, E}, 1},
        {"0 is a number", "0,1,2*", m, 1, {0, 1, 2, E}, 1},
        {"01 is a number", "01,1*", m, 1, {1, 1, E}, 1},
        {"0.5 is a number", "0.5,1*", m, 1, {0.5, 1, E}, 1},
        {"0 only at the start of a primitive", "1,0a*", m, 0, {1}, 0},
        // Variable definitions set variables and leave no value.
        {"definition before use", "$3=$1x2*1,1,$3*", m, 1, {1, 1, 1.0, E}, 1},
        {"definition with X", "$3=$1X4*1,$3*", m, 1, {1, 2.0, E}, 1},
        {"definition above the modifier count", "$5=7*1,$5,$4,$3*", m, 1, {1, 7, 0, 0, E}, 1},
        {"definition without modifiers", "$2=3*1,$2,$1*", {}, 1, {1, 3, 0, E}, 1},
        {"redefinition overwrites", "$1=3*1,$1*$1=4*1,$1*", m, 1, {1, 3, E, 1, 4, E}, 2},
        {"definition from an earlier definition", "$3=$1+1*$4=$3x2*1,$4*", m, 1, {1, 3, E}, 1},
        {"definition growing past 20 variables", "$45=2*1,$45,$44*", m, 1, {1, 2, 0, E}, 1},
        {"reference beyond every definition", "$3=1*1,$4*", m, 0, {1}, 0},
        {"definition of $0", "$0=1*1*", m, 0, {}, 0},
        {"definition with six index digits", "$123456=1*1*", m, 0, {}, 0},
        {"empty definition", "$3=*1*", m, 0, {}, 0},
        {"definition of two values", "$3=1,2*1*", m, 0, {}, 0},
        {"definition after a comment", "0Comment*$3=5*1,$3*", m, 1, {1, 5, E}, 1},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One check per case, inside the loop, so that a lost block is charged to the case that
        // lost it.
        KernelLeakCheck leaks;
        const Built built = Instantiate(c.body, c.modifiers);
        EXPECT_EQ(built.status, c.status);
        // Fatal, because the loop below indexes both vectors by the expected size.
        ASSERT_EQ(built.values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); i++) {
            // Infinity needs plain equality, since a tolerance scaled from it would itself be
            // infinite. Elsewhere the tolerance is relative: near 100002 it is about 1e-10, far
            // below the 0.0001 shift, so a shifted value cannot pass for a marker. An expected 0
            // allows no deviation at all.
            if (std::isinf(c.values[i]))
                EXPECT_EQ(built.values[i], c.values[i]) << "value " << i;
            else
                EXPECT_NEAR(built.values[i], c.values[i], std::fabs(c.values[i]) * 1e-15) << "value " << i;
        }
        EXPECT_EQ(built.primitives, c.primitives);
    }
}

// The table compares with a tolerance; here the shifted values must equal the same double
// additions bit for bit.
TEST(InstantiateMacro, SentinelShiftIsExact) {
    KernelLeakCheck leaks;
    const Built built = Instantiate("100000,100002*", {});
    ASSERT_EQ(built.values.size(), 3u);
    EXPECT_EQ(built.values[0], 100000.0 + 0.0001);
    EXPECT_EQ(built.values[1], 100002.0 + 0.0001);
    // The marker itself is stored unshifted. This is what separates it from the 100002 written in
    // the text, which became 100002.0001 one position earlier.
    EXPECT_EQ(built.values[2], E);
}

// Evaluates the same macro twice on one aperture. $1=$1x4 turns 0.5 into 2.0 in both rounds; had
// the definition written through to the modifiers, the second round would start from 2.0 and give
// 8.0. $2 lies beyond the single modifier, so the count is checked too.
TEST(InstantiateMacro, DefinitionsLeaveTheModifiersAlone) {
    KernelLeakCheck leaks;
    std::string text = "$1=$1x4*$2=9*1,$1,$2*";
    std::vector<double> modifiers{0.5};
    gbr::ApertureMacro macro{};
    macro.body = text.data();
    macro.bodyLength = static_cast<int32_t>(text.size());
    gbr::Aperture aperture{};
    aperture.modifiers = modifiers.data();
    aperture.modifierCount = 1;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(gbr::InstantiateMacro(macro, aperture), 1);
        EXPECT_EQ(InstanceOf(&aperture), (std::vector<double>{1, 2.0, 9, E}));
        EXPECT_EQ(aperture.modifierCount, 1);
        EXPECT_EQ(modifiers[0], 0.5);
    }
    // One free after two evaluations: together with the leak check this requires the second
    // evaluation to replace or reuse the first block, not abandon it.
    KernelFree(aperture.instance, 1, "macro_test");
}

// 25 numbers and the closing marker make 26 values. Comparing the whole list shows that the values
// stored before the growth were carried over in order.
TEST(InstantiateMacro, InstanceGrowsPastTwentyValues) {
    KernelLeakCheck leaks;
    std::string body;
    std::vector<double> expected;
    for (int i = 1; i <= 25; i++) {
        body += std::to_string(i) + (i < 25 ? "," : "*");
        expected.push_back(i);
    }
    expected.push_back(E);
    const Built built = Instantiate(body, {});
    EXPECT_EQ(built.status, 1);
    EXPECT_EQ(built.values, expected);
}

TEST(InstantiateMacro, OutOfMemoryLeavesNoInstance) {
    // The instance block, the variable copy and its growth, the instance's
    // growth, in the order they are made.
    const std::string body = "$30=1*" + Repeat("1,", 30) + "$30*";
    // Each turn lets n - 1 allocations succeed and fails the n-th. $30 lies beyond the initial
    // room for variables, so their growth is the third allocation. The 31 values and the marker
    // then outgrow the instance, which makes the fourth.
    for (long n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        KernelLeakCheck leaks;
        std::string text = body;
        gbr::ApertureMacro macro{};
        macro.body = text.data();
        macro.bodyLength = static_cast<int32_t>(text.size());
        gbr::Aperture aperture{};
        // Armed only after the text and the aperture are set up, so that the count starts with the
        // evaluator's own allocations.
        KernelFailAllocation(n, 0);
        const int32_t status = gbr::InstantiateMacro(macro, aperture);
        KernelClearFaults();
        // Running out of memory differs from a malformed text in its status and in what is left
        // behind: even at n = 4, with values already stored, the instance is gone and the count is
        // 0. The caller therefore has nothing to free.
        EXPECT_EQ(status, -1);
        EXPECT_EQ(aperture.instance, nullptr);
        EXPECT_EQ(aperture.instanceCount, 0);
    }
}

// ---- The macro list ------------------------------------------------------------------

const char* kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";

// Both spellings must give one stored form: the blank before the name and the spaces, tab, CR and
// LF inside the body are dropped. Each primitive is 11 characters long, hence a body length of 22
// with both stars counted and the terminator not.
TEST(MacroList, DonutStoresNameBodyAndInstance) {
    KernelLeakCheck leaks;
    const std::string files[] = {
        std::string(kHeader) + "%AMDONUT*1,1,$1,0,0*1,0,$2,0,0*%\n%ADD10DONUT,0.5X0.25*%\nG54D10*\nM02*\n",
        // Over several lines, with blanks after the commas.
        std::string(kHeader) + "%AM DONUT*\n1, 1, $1, 0, 0*\r\n1,\t0, $2, 0, 0*\n%\n%ADD10DONUT,0.5X0.25*%\nD10*\n",
    };
    for (const std::string& text : files) {
        Parse(text, [](gbr::ParserContext& context) {
            ASSERT_NE(context.macroHead, nullptr);
            const gbr::ApertureMacro& macro = *context.macroHead;
            EXPECT_STREQ(macro.name, "DONUT");
            EXPECT_EQ(macro.nameLength, 5);
            EXPECT_STREQ(macro.body, "1,1,$1,0,0*1,0,$2,0,0*");
            EXPECT_EQ(macro.bodyLength, 22);
            gbr::Aperture* aperture = FindAperture(context, 10);
            ASSERT_NE(aperture, nullptr);
            // The macro remembers the aperture built from it last; a later redefinition uses this
            // link to decide whose instance to drop.
            EXPECT_EQ(macro.lastAperture, aperture);
            EXPECT_EQ(InstanceOf(aperture), (std::vector<double>{1, 1, 0.5, 0, 0, E, 1, 0, 0.25, 0, 0, E}));
            EXPECT_EQ(aperture->primitiveCount, 2);
        });
    }
}

// The name has 50 characters and the body 10 x 12 = 120, so both outgrow a small first buffer.
// Each primitive yields five values and a marker, which gives the 60 values checked at the end.
// The aperture passes no modifiers because the body names no variable.
TEST(MacroList, LongNamesAndBodiesGrow) {
    KernelLeakCheck leaks;
    const std::string name = "THERMALLONGNAMEWITHMORETHANTWENTYCHARACTERSANDMORE";
    const std::string body = Repeat("1,1,0.5,0,0*", 10);
    Parse(std::string(kHeader) + "%AM" + name + "*" + body + "%\n%ADD11" + name + "*%\nD11*\n",
          [&](gbr::ParserContext& context) {
              ASSERT_NE(context.macroHead, nullptr);
              EXPECT_EQ(context.macroHead->name, name);
              EXPECT_EQ(context.macroHead->body, body);
              EXPECT_EQ(InstanceOf(FindAperture(context, 11)).size(), 60u);
          });
}

TEST(MacroList, MalformedNamesEndTheParse) {
    KernelLeakCheck leaks;
    // A comma may not occur in a name, and in the next case the percent sign arrives before the
    // star that should end it. Both give status 0, although a good command follows.
    EXPECT_EQ(Parse(std::string(kHeader) + "%AMA,B*1,1,1*%\nD03*\n"), 0);
    EXPECT_EQ(Parse(std::string(kHeader) + "%AMA%\nD03*\n"), 0);
    // The input ends in the name or before the body, after something was drawn.
    EXPECT_EQ(Parse(std::string(kHeader) + "D03*\n%AMDON"), 0);
    // Here the name is complete and the input stops where the body should begin. The flash before
    // it does not turn the result into a success.
    EXPECT_EQ(Parse(std::string(kHeader) + "D03*\n%AMDONUT*"), 0);
}

// A macro without a name is stored under the empty string, and an aperture without type text looks
// up the same empty string, so the ordinary comparison joins them.
TEST(MacroList, EmptyNameIsFoundByEmptyTypeText) {
    KernelLeakCheck leaks;
    Parse(std::string(kHeader) + "%AM*1,1,0.5,0,0*%\n%ADD10*%\nD10*\n", [](gbr::ParserContext& context) {
        EXPECT_EQ(InstanceOf(FindAperture(context, 10)), (std::vector<double>{1, 1, 0.5, 0, 0, E}));
    });
}

// The two entries live on the stack and are linked by hand, first to second. Their names are
// arrays because the name field takes a writable pointer. "donut" and "DONUT" are different
// macros, and a null head is an empty list.
TEST(MacroList, FindMacroComparesNamesExactly) {
    char upper[] = "DONUT";
    char lower[] = "donut";
    gbr::ApertureMacro second{};
    second.name = lower;
    gbr::ApertureMacro first{};
    first.name = upper;
    first.next = &second;
    EXPECT_EQ(gbr::FindMacro(&first, "DONUT"), &first);
    EXPECT_EQ(gbr::FindMacro(&first, "donut"), &second);
    EXPECT_EQ(gbr::FindMacro(&first, "Donut"), nullptr);
    EXPECT_EQ(gbr::FindMacro(nullptr, "DONUT"), nullptr);
    // Every entry but the last one, which is the one being defined.
    EXPECT_EQ(gbr::FindPreviousMacro(&first, "DONUT"), &first);
    // "donut" is the tail, so it is not reported. A definition that is already linked in would
    // otherwise find itself and pass for a redefinition.
    EXPECT_EQ(gbr::FindPreviousMacro(&first, "donut"), nullptr);
}

TEST(MacroList, RedefinitionReplacesTheBodyInPlace) {
    KernelLeakCheck leaks;
    // D10 and D11 are built from the first body; the redefinition drops only
    // the instance of D11, the aperture built last, which is rebuilt from the
    // new body at its next selection.
    const std::string text = std::string(kHeader) +
                             "%AMM1*1,1,$1,0,0*%\n%AMOTHER*1,1,1*%\n%ADD10M1,0.5*%\n%ADD11M1,0.25*%\n"
                             "D10*\nD11*\n%AMM1*21,1,$1,$1,0,0,0*%\nD10*\nD11*\n";
    Parse(text, [](gbr::ParserContext& context) {
        // Two entries, not three: the redefinition kept M1's place and left no second M1 behind.
        EXPECT_EQ(MacroNames(context), (std::vector<std::string>{"M1", "OTHER"}));
        // The tail must be OTHER again. If it still pointed at the entry of the second M1
        // definition, the next macro would be appended outside the list.
        EXPECT_EQ(context.macroTail, context.macroHead->next);
        EXPECT_STREQ(context.macroHead->body, "21,1,$1,$1,0,0,0*");
        // D10 keeps the circle of the first body even after being selected again, because an
        // existing instance is not rebuilt. D11 has lost its instance and gets the new body with
        // $1 = 0.25.
        EXPECT_EQ(InstanceOf(FindAperture(context, 10)), (std::vector<double>{1, 1, 0.5, 0, 0, E}));
        EXPECT_EQ(InstanceOf(FindAperture(context, 11)), (std::vector<double>{21, 1, 0.25, 0.25, 0, 0, 0, E}));
    });
}

// The first body defines $1 as 0.5 x 2 = 1.0. If that had stayed in the aperture, the second body
// would give 1.0 where 0.5 is expected.
TEST(MacroList, ReinstantiationStartsFromTheModifiersAgain) {
    KernelLeakCheck leaks;
    // The first body doubles $1 through a definition; the second uses $1 as
    // the aperture defined it.
    const std::string text = std::string(kHeader) +
                             "%AMM*$1=$1x2*1,1,$1*%\n%ADD10M,0.5*%\nD10*\n%AMM*1,1,$1*%\nD10*\n";
    Parse(text, [](gbr::ParserContext& context) {
        gbr::Aperture* aperture = FindAperture(context, 10);
        ASSERT_NE(aperture, nullptr);
        EXPECT_EQ(InstanceOf(aperture), (std::vector<double>{1, 1, 0.5, E}));
        // Fatal, since the next line reads the first modifier.
        ASSERT_EQ(aperture->modifierCount, 1);
        EXPECT_EQ(aperture->modifiers[0], 0.5);
    });
}

// D10 moves from macro A to macro B and must lose the instance made from A, or its next selection
// would reuse it. With 1X2 the new values are $1 = 1 and $2 = 2. D12 moves from a macro to a
// standard circle and must end up with no instance.
TEST(MacroList, ApertureRedefinitionRebuildsFromTheNewMacro) {
    KernelLeakCheck leaks;
    const std::string text = std::string(kHeader) +
                             "%AMA*1,1,$1*%\n%AMB*21,1,$1,$2,0,0,0*%\n%ADD10A,0.5*%\nD10*\n"
                             "%ADD10B,1X2*%\nD10*\n%ADD12A,1*%\nD12*\n%ADD12C,0.1*%\n";
    Parse(text, [](gbr::ParserContext& context) {
        EXPECT_EQ(InstanceOf(FindAperture(context, 10)), (std::vector<double>{21, 1, 1, 2, 0, 0, 0, E}));
        gbr::Aperture* standard = FindAperture(context, 12);
        ASSERT_NE(standard, nullptr);
        EXPECT_EQ(standard->typeLetter, 'C');
        EXPECT_EQ(standard->instance, nullptr);
        // D12 was redefined in place, so A's link still points to a live aperture, though one no
        // longer built from A.
        EXPECT_EQ(context.macroHead->lastAperture, standard);  // recorded, owns nothing
    });
}

TEST(MacroList, SelectionReusesTheInstance) {
    KernelLeakCheck leaks;
    // A second selection does not evaluate again: the instance block stays
    // the same one.
    Parse(std::string(kHeader) + "%AMA*1,1,$1*%\n%ADD10A,0.5*%\nD10*\n", [](gbr::ParserContext& context) {
        gbr::Aperture* aperture = FindAperture(context, 10);
        ASSERT_NE(aperture, nullptr);
        const double* before = aperture->instance;
        // The address alone would prove little, since a freed block can be handed out again at the
        // same place. A new evaluation would write 0.5 back over this 7.0, so the mark reveals it.
        aperture->instance[2] = 7.0;  // marks the block
        EXPECT_EQ(gbr::SelectAperture(context, 10), 1);
        EXPECT_EQ(aperture->instance, before);
        EXPECT_EQ(aperture->instance[2], 7.0);
    });
}

// The macro is looked up when the aperture is selected, not when it is defined, so the order of
// the two definitions does not matter.
TEST(MacroList, MacroDefinedAfterTheApertureIsFoundAtSelection) {
    KernelLeakCheck leaks;
    Parse(std::string(kHeader) + "%ADD10LATE,0.5*%\n%AMLATE*1,1,$1*%\nD10*\n", [](gbr::ParserContext& context) {
        EXPECT_EQ(InstanceOf(FindAperture(context, 10)), (std::vector<double>{1, 1, 0.5, E}));
    });
    // No macro has this name. The selection still makes D10 current, only without an instance, and
    // the flash after it must cope with that.
    Parse(std::string(kHeader) + "%ADD10NONE,0.5*%\nD10*\nX0Y0D03*\n", [](gbr::ParserContext& context) {
        EXPECT_EQ(context.currentAperture, FindAperture(context, 10));
        EXPECT_EQ(context.currentAperture->instance, nullptr);
    });
}

}  // namespace
