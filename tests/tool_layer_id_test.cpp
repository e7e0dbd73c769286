// Layer identification: the X2 file function in each of its forms, the
// naming conventions of the CAD programs, .gbrjob job files, and the
// content (Excellon programs, outlines, mechanical layers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/testsupport.h"
#include "support/toolrun.h"
#include "tools/layer_id.h"
#include "tools/layer_names.h"

namespace fs = std::filesystem;

namespace {

struct Expected {
    LayerType type;
    BoardSide side;
    int index;   // 0: not known
    int plated;  // drills; -1 otherwise
};

std::string Describe(const LayerIdentity& id) {
    std::string text = LayerTypeName(id.type);
    text += std::string("/") + (BoardSideName(id.side) ? BoardSideName(id.side) : "none");
    text += "/" + std::to_string(id.index) + "/" + std::to_string(id.plated) + " from " + IdentitySourceName(id.from);
    if (!id.note.empty()) text += " (" + id.note + ")";
    return text;
}

void ExpectIdentity(const LayerIdentity& id, const Expected& e, IdentitySource from, const std::string& what) {
    EXPECT_EQ(id.type, e.type) << what << ": " << Describe(id);
    EXPECT_EQ(id.side, e.side) << what << ": " << Describe(id);
    EXPECT_EQ(id.index, e.index) << what << ": " << Describe(id);
    EXPECT_EQ(id.plated, e.plated) << what << ": " << Describe(id);
    EXPECT_EQ(id.from, from) << what << ": " << Describe(id);
}

constexpr LayerType kCu = LayerType::kCopper, kMask = LayerType::kSolderMask, kSilk = LayerType::kSilkscreen,
                    kPaste = LayerType::kPaste, kEdge = LayerType::kOutline, kDrill = LayerType::kDrill,
                    kDwg = LayerType::kDrawing, kOther = LayerType::kOther;
constexpr BoardSide kTop = BoardSide::kTop, kBot = BoardSide::kBottom, kIn = BoardSide::kInner,
                    kAll = BoardSide::kAll, kNone = BoardSide::kNone;

// A folder of its own for one test's files, removed at the end.
using Folder = testsupport::TempFolder;

// A small Gerber file around body (millimetres, 3.3 format).
std::string Gerber(const std::string& body, const std::string& head = "") {
    return head + "%FSLAX33Y33*%\n%MOMM*%\n%ADD10C,0.100*%\n%ADD11C,1.000*%\n" + body + "M02*\n";
}

// The closed rectangle (x0, y0)-(x1, y1) stroked with D10, in mm.
std::string Loop(int x0, int y0, int x1, int y1) {
    auto at = [](int x, int y) { return "X" + std::to_string(x * 1000) + "Y" + std::to_string(y * 1000); };
    return "D10*\n" + at(x0, y0) + "D02*\n" + at(x1, y0) + "D01*\n" + at(x1, y1) + "D01*\n" + at(x0, y1) +
           "D01*\n" + at(x0, y0) + "D01*\n";
}

// Pads of D11 inside (10, 10)-(40, 30).
const std::string kPads = "D11*\nX20000Y20000D03*\nX30000Y15000D03*\n";
// Text-like strokes: short dangling lines, as a drawing's lettering.
const std::string kText = "D10*\nX60000Y5000D02*\nX61000Y7000D01*\nX62000Y5000D01*\nX63000Y5000D02*\nX63000Y7000D01*\n";

class LayerIdentification : public ::testing::Test {
protected:
    void SetUp() override { setenv("GBRTOOL_FILTER", GBR_FILTER_LIBRARY, 1); }
};

}  // namespace

TEST(LayerNames, EveryConventionNamesTypeAndSide) {
    struct Case {
        const char* name;
        Expected expected;
    };
    const Case cases[] = {
        // KiCad, new and old.
        {"board-F_Cu.gbr", {kCu, kTop, 1, -1}},
        {"board-B_Cu.gbl", {kCu, kBot, 0, -1}},
        {"board-In2_Cu.gbr", {kCu, kIn, 3, -1}},
        {"board-F.Cu.gtl", {kCu, kTop, 1, -1}},
        {"board-B.Mask.gbs", {kMask, kBot, 0, -1}},
        {"board-F_SilkS.gto", {kSilk, kTop, 0, -1}},
        {"board-B.SilkS.gbo", {kSilk, kBot, 0, -1}},
        {"board-F_Silkscreen.gbr", {kSilk, kTop, 0, -1}},
        {"board-F_Paste.gbr", {kPaste, kTop, 0, -1}},
        {"board-Edge_Cuts.gm1", {kEdge, kAll, 0, -1}},
        {"board-Edge.Cuts.gbr", {kEdge, kAll, 0, -1}},
        {"board-F_Fab.gbr", {kDwg, kTop, 0, -1}},
        {"board-B_CrtYd.gbr", {kDwg, kBot, 0, -1}},
        {"board-Dwgs_User.gbr", {kDwg, kNone, 0, -1}},
        {"board-NPTH.drl", {kDrill, kAll, 0, 0}},
        {"board-PTH.drl", {kDrill, kAll, 0, 1}},
        {"board-PTH-drl_map.gbr", {kDwg, kNone, 0, -1}},
        {"mchck-F_Mask.pho", {kMask, kTop, 0, -1}},
        // Altium and Protel.
        {"board.GTL", {kCu, kTop, 1, -1}},
        {"board.GBL", {kCu, kBot, 0, -1}},
        {"board.GTO", {kSilk, kTop, 0, -1}},
        {"board.GBS", {kMask, kBot, 0, -1}},
        {"board.GTP", {kPaste, kTop, 0, -1}},
        {"board.GKO", {kEdge, kAll, 0, -1}},
        {"board.G1", {kCu, kIn, 2, -1}},
        {"board.G2", {kCu, kIn, 3, -1}},
        {"board.GP1", {kCu, kIn, 0, -1}},
        {"board.GD1", {kDwg, kNone, 0, -1}},
        {"PCB1_Copper_Signal_Top.gbr", {kCu, kTop, 1, -1}},
        {"PCB1_Soldermask_Bot.gbr", {kMask, kBot, 0, -1}},
        // Eagle, its CAM names too.
        {"board.cmp", {kCu, kTop, 1, -1}},
        {"board.sol", {kCu, kBot, 0, -1}},
        {"board.stc", {kMask, kTop, 0, -1}},
        {"board.pls", {kSilk, kBot, 0, -1}},
        {"board.crc", {kPaste, kTop, 0, -1}},
        {"board.dim", {kEdge, kAll, 0, -1}},
        {"copper_bottom.gbr", {kCu, kBot, 0, -1}},
        {"soldermask_top.gbr", {kMask, kTop, 0, -1}},
        {"silkscreen_bottom.gbr", {kSilk, kBot, 0, -1}},
        {"solderpaste_top.gbr", {kPaste, kTop, 0, -1}},
        {"profile.gbr", {kEdge, kAll, 0, -1}},
        // DipTrace.
        {"board_Top.gbr", {kCu, kTop, 1, -1}},
        {"board_Bottom.gbr", {kCu, kBot, 0, -1}},
        {"board_TopMask.gbr", {kMask, kTop, 0, -1}},
        {"board_BottomSilk.gbr", {kSilk, kBot, 0, -1}},
        {"board_TopPaste.gbr", {kPaste, kTop, 0, -1}},
        {"board_BoardOutline.gbr", {kEdge, kAll, 0, -1}},
        {"board_Inner1.gbr", {kCu, kIn, 2, -1}},
        // gEDA and pcb-rnd.
        {"board.top.gbr", {kCu, kTop, 1, -1}},
        {"board.bottom.gbr", {kCu, kBot, 0, -1}},
        {"board.topmask.gbr", {kMask, kTop, 0, -1}},
        {"board.bottomsilk.gbr", {kSilk, kBot, 0, -1}},
        {"board.toppaste.gbr", {kPaste, kTop, 0, -1}},
        {"board.outline.gbr", {kEdge, kAll, 0, -1}},
        {"board.topassy.gbr", {kDwg, kTop, 0, -1}},
        {"board.fab.gbr", {kDwg, kNone, 0, -1}},
        {"board.front.gbr", {kCu, kTop, 1, -1}},
        {"board.backmask.gbr", {kMask, kBot, 0, -1}},
        {"board.plated-drill.cnc", {kDrill, kAll, 0, 1}},
        {"board.unplated-drill.cnc", {kDrill, kAll, 0, 0}},
        {"board.pcb.output_soldermask.grb", {kMask, kBot, 0, -1}},
        {"board.pcb.output_componentsilk.grb", {kSilk, kTop, 0, -1}},
        // OrCAD and Allegro.
        {"board.top", {kCu, kTop, 1, -1}},
        {"board.smb", {kMask, kBot, 0, -1}},
        {"board.sst", {kSilk, kTop, 0, -1}},
        {"board.ast", {kDwg, kTop, 0, -1}},
        {"SOLDERMASK_TOP.art", {kMask, kTop, 0, -1}},
        {"SILKSCREEN_BOTTOM.art", {kSilk, kBot, 0, -1}},
        {"PASTEMASK_TOP.art", {kPaste, kTop, 0, -1}},
        // EasyEDA.
        {"Gerber_TopLayer.GTL", {kCu, kTop, 1, -1}},
        {"Gerber_BottomSolderMaskLayer.GBS", {kMask, kBot, 0, -1}},
        {"Gerber_InnerLayer1.G1", {kCu, kIn, 2, -1}},
        {"Drill_NPTH_Through.DRL", {kDrill, kAll, 0, 0}},
        // Fritzing: its contour is the outline, whatever the extension.
        {"board_contour.gm1", {kEdge, kAll, 0, -1}},
        {"board_copperTop.gtl", {kCu, kTop, 1, -1}},
        {"board_maskBottom.gbs", {kMask, kBot, 0, -1}},
        // Mentor/Siemens.
        {"EtchLayer2Bottom.gdo", {kCu, kBot, 2, -1}},
        {"EtchLayerTop.gdo", {kCu, kTop, 1, -1}},
        {"SolderMaskTop.gdo", {kMask, kTop, 0, -1}},
        {"AssemblyTop.gdo", {kDwg, kTop, 0, -1}},
        // Zuken CADSTAR.
        {"board - Top Elec.gbr", {kCu, kTop, 1, -1}},
        {"board - Bottom Resist.gbr", {kMask, kBot, 0, -1}},
        // German CAM names (EKF): l0 solder side, l1 component side.
        {"l0.grb", {kCu, kBot, 0, -1}},
        {"l1-orig.grb", {kCu, kTop, 1, -1}},
        {"l3.grb", {kCu, kIn, 3, -1}},
        {"stp1.grb", {kMask, kTop, 0, -1}},
        {"cd1r2.1_sieb0.off", {kPaste, kBot, 0, -1}},
        {"gnd.grb", {kCu, kIn, 0, -1}},
        // Drill programs by extension.
        {"board.xln", {kDrill, kAll, 0, -1}},
        {"ThruHolePlated.ncd", {kDrill, kAll, 0, 1}},
    };
    for (const Case& c : cases) {
        LayerIdentity id;
        const NameStrength strength = IdentityFromFileName(c.name, id);
        EXPECT_NE(strength, NameStrength::kNone) << c.name;
        ExpectIdentity(id, c.expected, IdentitySource::kName, c.name);
    }
}

TEST(LayerNames, NamesThatSayNothingPlaceNothing) {
    // Test fixtures and words that only look like layer words.
    for (const char* name : {"example1-input.gbx", "cw_top_half.grb", "test-layer-mode-1.gbx", "source.grb",
                             "6_vbat.gbr", "full-circle.gbr", "README", "board.gbrjob"}) {
        LayerIdentity id;
        EXPECT_EQ(IdentityFromFileName(name, id), NameStrength::kNone) << name << ": " << Describe(id);
    }
    // An Altium mechanical layer needs its content to say which it is.
    LayerIdentity id;
    EXPECT_EQ(IdentityFromFileName("board.GM1", id), NameStrength::kMechanical);
}

TEST(LayerAttributes, FileFunctionsNameTypeSideIndexAndPlating) {
    struct Case {
        const char* value;
        Expected expected;
    };
    const Case cases[] = {
        {"Copper,L1,Top", {kCu, kTop, 1, -1}},
        {"Copper,L2,Inr,Plane", {kCu, kIn, 2, -1}},
        {"Copper,L6,Bot,Signal", {kCu, kBot, 6, -1}},
        {"Soldermask,Bot", {kMask, kBot, 0, -1}},
        {"Legend,Top", {kSilk, kTop, 0, -1}},
        {"Paste,Bot", {kPaste, kBot, 0, -1}},
        {"Profile,NP", {kEdge, kAll, 0, -1}},
        {"Plated,1,4,PTH,Drill", {kDrill, kAll, 0, 1}},
        {"NonPlated,1,2,NPTH", {kDrill, kAll, 0, 0}},
        {"Plated,1,2,Blind", {kDrill, kTop, 0, 1}},
        {"Plated,2,3,Buried", {kDrill, kIn, 0, 1}},
        {"MixedPlating,1,2", {kDrill, kAll, 0, -1}},
        {"AssemblyDrawing,Top", {kDwg, kTop, 0, -1}},
        {"FabricationDrawing", {kDwg, kNone, 0, -1}},
        {"OtherDrawing,Comment", {kDwg, kNone, 0, -1}},
        {"Other,Sample", {kOther, kNone, 0, -1}},
        {"Glue,Bot", {kOther, kBot, 0, -1}},
    };
    Folder folder;
    for (const Case& c : cases) {
        LayerIdentity id;
        ASSERT_TRUE(IdentityFromFileFunction(c.value, id)) << c.value;
        ExpectIdentity(id, c.expected, IdentitySource::kAttribute, c.value);
    }
    LayerIdentity id;
    EXPECT_FALSE(IdentityFromFileFunction("Blueprint,Top", id));
}

TEST_F(LayerIdentification, TheAttributeInEachFormOutranksTheName) {
    Folder folder;
    // Named as top copper; each file says it is the bottom mask.
    const std::string forms[] = {
        Gerber(kPads, "%TF.FileFunction,Soldermask,Bot*%\n"),
        Gerber(kPads, "G04 #@! TF.FileFunction,Soldermask,Bot*\n"),
    };
    for (const std::string& text : forms) {
        const std::string path = folder.Write("board.GTL", text);
        ExpectIdentity(IdentifyLayer(path), {kMask, kBot, 0, -1}, IdentitySource::kAttribute, text.substr(0, 40));
    }
    // A drill program's ; #@! form.
    const std::string drill = folder.Write("holes.txt", "M48\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\nMETRIC\n"
                                                        "T1C3.0\n%\nT1\nX10.0Y10.0\nM30\n");
    ExpectIdentity(IdentifyLayer(drill), {kDrill, kAll, 0, 0}, IdentitySource::kAttribute, "drill attribute");
}

TEST_F(LayerIdentification, AJobFileNamesTheFunctionOfFilesWithoutAttributes) {
    Folder folder;
    const std::string job = R"({"Header": {"GenerationSoftware": {"Application": "test"}},
        "FilesAttributes": [
            {"Path": "a.gbr", "FileFunction": "Copper,L1,Top", "FilePolarity": "Positive"},
            {"Path": "sub/b.gbr", "FileFunction": "Copper,L4,Bot", "FilePolarity": "Positive"},
            {"Path": "c.gbr", "FileFunction": "Soldermask,Top", "FilePolarity": "Negative"},
            {"Path": "d.gbr", "FileFunction": "Profile,NP"}]})";
    std::vector<PackageFile> files;
    for (const char* name : {"a.gbr", "B.GBR", "c.gbr", "d.gbr", "e.GTO"}) {
        files.push_back({folder.Write(name, Gerber(kPads)), name});
    }
    // d.gbr's own attribute outranks the job file.
    files[3].path = folder.Write("d.gbr", Gerber(kPads, "%TF.FileFunction,Legend,Bot*%\n"));
    const std::vector<LayerIdentity> ids = IdentifyLayers(files, job);
    ExpectIdentity(ids[0], {kCu, kTop, 1, -1}, IdentitySource::kJob, "a.gbr");
    ExpectIdentity(ids[1], {kCu, kBot, 4, -1}, IdentitySource::kJob, "B.GBR");
    ExpectIdentity(ids[2], {kMask, kTop, 0, -1}, IdentitySource::kJob, "c.gbr");
    ExpectIdentity(ids[3], {kSilk, kBot, 0, -1}, IdentitySource::kAttribute, "d.gbr");
    ExpectIdentity(ids[4], {kSilk, kTop, 0, -1}, IdentitySource::kName, "e.GTO");
    // Text that is no job file is passed over.
    EXPECT_TRUE(JobFileFunctions("{\"FilesAttributes\": [").empty());
    EXPECT_TRUE(JobFileFunctions("[1, 2]").empty());
    // Nor is one nested deeper than any job file, which is not even parsed;
    // brackets inside its strings are no nesting.
    const std::string entry = R"("FilesAttributes": [{"Path": "a.gbr", "FileFunction": "Copper,L1,Top"}])";
    const auto nested = [&](int levels, const std::string& inside) {
        return "{\"Notes\": " + std::string(levels, '[') + inside + std::string(levels, ']') + ", " + entry + "}";
    };
    EXPECT_EQ(JobFileFunctions(nested(60, "\"[[[[[{{{{{\"")).size(), 1u);
    EXPECT_TRUE(JobFileFunctions(nested(100, "1")).empty());
}

TEST_F(LayerIdentification, ContentSettlesWhatTheNameLeavesOpen) {
    Folder folder;
    // An Altium mechanical layer: only a loop is the outline; a loop with
    // lettering beside it is a drawing (it would blow the frame up).
    const std::string outline = folder.Write("a/board.GM1", Gerber(Loop(0, 0, 50, 40)));
    ExpectIdentity(IdentifyLayer(outline), {kEdge, kAll, 0, -1}, IdentitySource::kContent, "loop GM1");
    const std::string drawing = folder.Write("b/board.GM1", Gerber(Loop(0, 0, 50, 40) + Loop(-20, -20, 80, 60) + kText));
    ExpectIdentity(IdentifyLayer(drawing), {kDwg, kNone, 0, -1}, IdentitySource::kContent, "drawing GM1");
    // A file no name places that loops around the package's other layers.
    const std::vector<PackageFile> files = {
        {folder.Write("c/frame.gbr", Gerber(Loop(0, 0, 50, 40))), "frame.gbr"},
        {folder.Write("c/board.GTL", Gerber(kPads)), "board.GTL"},
    };
    const std::vector<LayerIdentity> ids = IdentifyLayers(files, "");
    ExpectIdentity(ids[0], {kEdge, kAll, 0, -1}, IdentitySource::kContent, "frame.gbr");
    // Alone, or beside artwork it does not enclose, it is not placed.
    const LayerIdentity alone = IdentifyLayer(files[0].path);
    EXPECT_EQ(alone.type, kOther) << Describe(alone);
    EXPECT_FALSE(alone.note.empty());
    const std::vector<LayerIdentity> beside =
        IdentifyLayers({files[0], {folder.Write("c/big.GTL", Gerber("D11*\nX90000Y90000D03*\n")), "big.GTL"}}, "");
    EXPECT_EQ(beside[0].type, kOther) << Describe(beside[0]);
    // A mechanical layer whose loop carries a label outside, in a package
    // whose copper is labelled outside the board too: the drill holes show
    // the loop is the board's edge. A drawing's frame far around them does not.
    const std::string holes = "M48\nMETRIC\nT1C0.800\n%\nT1\nX10.0Y10.0\nX40.0Y30.0\nM30\n";
    const std::string label = "D10*\nX10000Y50000D02*\nX12000Y52000D01*\nX14000Y50000D01*\n";
    const std::vector<PackageFile> labelled = {
        {folder.Write("d/board.GM1", Gerber(Loop(0, 0, 50, 40) + label)), "board.GM1"},
        {folder.Write("d/board.GTL", Gerber(kPads + label)), "board.GTL"},
        {folder.Write("d/board.TXT", holes), "board.TXT"},
    };
    ExpectIdentity(IdentifyLayers(labelled, "")[0], {kEdge, kAll, 0, -1}, IdentitySource::kContent, "labelled GM1");
    const std::vector<PackageFile> framed = {
        {folder.Write("e/board.GM1", Gerber(Loop(-100, -100, 300, 200) + label)), "board.GM1"},
        labelled[1], labelled[2],
    };
    ExpectIdentity(IdentifyLayers(framed, "")[0], {kDwg, kNone, 0, -1}, IdentitySource::kContent, "framed GM1");
    // Named as an outline but only flashes: not an outline.
    const LayerIdentity flashes = IdentifyLayer(folder.Write("outline-primitive.gbr", Gerber(kPads)));
    EXPECT_EQ(flashes.type, kOther) << Describe(flashes);
}

TEST_F(LayerIdentification, AnExcellonProgramIsADrillWhateverItsName) {
    Folder folder;
    struct Case {
        const char* name;
        const char* text;
        int plated;
        IdentitySource from;
    };
    const Case cases[] = {
        {"data.txt", "M48\nINCH,TZ\nT01C0.020\n%\nT01\nX001000Y001000\nM30\n", -1, IdentitySource::kContent},
        {"board.TXT", "M48\n;TYPE=PLATED\nINCH,LZ\nT1F00S00C0.012\n%\nT1\nX1000Y1000\nM30\n", 1,
         IdentitySource::kContent},
        // Both kinds of holes in one program: plating unknown, with a note.
        {"RoundHoles.drl", "M48\n;TYPE=PLATED\nT1C0.5\n;TYPE=NON_PLATED\nT2C3.0\n%\nT1\nX1Y1\nM30\n", -1,
         IdentitySource::kName},
        {"board-NPTH.drl", "M48\nMETRIC\nT1C3.0\n%\nT1\nX1.0Y1.0\nM30\n", 0, IdentitySource::kName},
    };
    for (const Case& c : cases) {
        const LayerIdentity id = IdentifyLayer(folder.Write(c.name, c.text));
        ExpectIdentity(id, {kDrill, kAll, 0, c.plated}, c.from, c.name);
    }
    EXPECT_NE(IdentifyLayer(folder.path() + "/RoundHoles.drl").note.find("mixes"), std::string::npos);
    // Neither Gerber nor Excellon.
    const LayerIdentity text = IdentifyLayer(folder.Write("notes.gbr", "Hello, fab house.\n"));
    EXPECT_EQ(text.type, kOther);
    EXPECT_NE(text.note.find("neither Gerber nor Excellon"), std::string::npos) << text.note;
}

TEST_F(LayerIdentification, APackageCompletesItsCopperStack) {
    Folder folder;
    // gEDA: the groups beside the front and back are inner layers; the
    // bottom is the last of four.
    std::vector<PackageFile> files;
    for (const char* name : {"b.front.gbr", "b.group1.gbr", "b.group2.gbr", "b.back.gbr"}) {
        files.push_back({folder.Write(name, Gerber(kPads)), name});
    }
    const std::vector<LayerIdentity> ids = IdentifyLayers(files, "");
    ExpectIdentity(ids[0], {kCu, kTop, 1, -1}, IdentitySource::kName, "front");
    ExpectIdentity(ids[1], {kCu, kIn, 0, -1}, IdentitySource::kName, "group1");
    ExpectIdentity(ids[3], {kCu, kBot, 4, -1}, IdentitySource::kName, "back");
    // pcb-rnd's group files say their side in the title comment.
    const std::string titled =
        folder.Write("x.group3.gbr", Gerber(kPads, "G04 Title: (unknown), bottom_copper *\n"));
    ExpectIdentity(IdentifyLayer(titled), {kCu, kBot, 0, -1}, IdentitySource::kName, "pcb-rnd title");
}

namespace {

struct TruthRow {
    std::string path;  // below ../shared
    std::string type, side, why;
};

std::vector<TruthRow> ReadTruth() {
    std::vector<TruthRow> rows;
    std::ifstream in(testsupport::SourcePath("tests/data/layer_truth.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        TruthRow row;
        std::string* fields[] = {&row.path, &row.type, &row.side, &row.why};
        size_t start = 0;
        for (std::string* field : fields) {
            const size_t tab = line.find('\t', start);
            *field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            start = tab == std::string::npos ? line.size() : tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// The board a file belongs to: its folder below corpus/ or drill/, whose
// Gerber layers and drill files sit at the same relative paths.
std::string BoardOf(const std::string& path) {
    const size_t first = path.find('/');
    const size_t last = path.rfind('/');
    return path.substr(first + 1, last - first - 1);
}

}  // namespace

// Every file of the shared corpus and drill folders, identified board by
// board as a package, against the table of what each truly is.
TEST_F(LayerIdentification, TheCorpusIsIdentifiedAsItsTruthTableSays) {
    const std::string shared = testsupport::SourcePath("../shared");
    if (!fs::is_directory(shared + "/corpus") || !fs::is_directory(shared + "/drill")) {
        GTEST_SKIP() << "../shared/corpus or ../shared/drill is not there: no real files to identify";
    }
    const std::vector<TruthRow> truth = ReadTruth();
    ASSERT_GT(truth.size(), 500u);
    std::map<std::string, std::vector<size_t>> boards;
    for (size_t i = 0; i < truth.size(); i++) boards[BoardOf(truth[i].path)].push_back(i);
    size_t right = 0;
    std::string misses;
    for (const auto& [board, rows] : boards) {
        std::vector<PackageFile> files;
        for (size_t i : rows) files.push_back({shared + "/" + truth[i].path, fs::path(truth[i].path).filename()});
        const std::vector<LayerIdentity> ids = IdentifyLayers(files, "");
        for (size_t k = 0; k < rows.size(); k++) {
            const TruthRow& t = truth[rows[k]];
            const char* side = BoardSideName(ids[k].side);
            if (t.type == LayerTypeName(ids[k].type) && t.side == (side ? side : "none")) {
                right++;
            } else {
                misses += "  " + t.path + ": " + Describe(ids[k]) + ", truly " + t.type + "/" + t.side + " (" +
                          t.why + ")\n";
            }
        }
    }
    const double share = 100.0 * static_cast<double>(right) / static_cast<double>(truth.size());
    std::printf("layer identification: %zu of %zu files right by type and side (%.1f %%)\n%s", right, truth.size(),
                share, misses.c_str());
    EXPECT_GE(share, 97.0) << misses;
}

// info and render identify a layer by the attribute the filter's load
// read, wherever it stands: here after 70 kB of comments, past the top of
// the file that is read for names.
TEST_F(LayerIdentification, TheLoadsAttributeCountsWhereverItStands) {
    Folder folder;
    std::string comments;
    while (comments.size() < 70000) comments += "G04 a long header comment of some CAM program*\n";
    const std::string path =
        folder.Write("late.gbr", Gerber(kPads, comments + "%TF.FileFunction,Copper,L4,Bot*%\n"));
    EXPECT_EQ(IdentifyLayer(path).type, kOther);  // the head alone does not see it
    const testsupport::ToolResult r = testsupport::RunTool({"info", "--json", path});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.out.find("\"layer\": {\"type\": \"copper\", \"side\": \"bottom\", \"index\": 4, \"plated\": null, "
                         "\"from\": \"attribute\""),
              std::string::npos)
        << r.out.substr(0, 400);
}
