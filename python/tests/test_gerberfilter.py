"""The Python package against gbrtool: the same facts, the same pixels."""

import json
import threading

import numpy as np
import pytest

import gerberfilter as gf
from conftest import DEMO

# A few real layers of different writers, kinds and units.
CORPUS_SAMPLE = [
    "large/LimeSDR-QPCIe-4-copper-merged.gbr",
    "tracespace/packages/fixtures/boards/arduino-uno/arduino-uno.cmp",
    "tracespace/packages/fixtures/boards/clockblock/clockblock-F_Cu.gbr",
    "tracespace/packages/fixtures/boards/mchck/mchck-F_SilkS.pho",
]


def sample(corpus):
    files = [corpus / name for name in CORPUS_SAMPLE if (corpus / name).exists()]
    if not files:
        pytest.skip("none of the sample files is in the corpus")
    return files


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return path


SQUARE_MM = "%FSLAX26Y26*%\n%MOMM*%\n%ADD10C,0.5*%\nD10*\nX0Y0D02*\nX10000000Y0D01*\nX10000000Y5000000D01*\n" \
            "%ADD11C,2*%\nD11*\nX3000000Y2000000D03*\nM02*\n"


def test_version_is_gbrtools(gbrtool):
    assert gbrtool("--version").stdout.split()[1] == gf.__version__


def test_load_counts_match_dump(gbrtool, corpus):
    for path in [DEMO, *sample(corpus)]:
        drawing = gf.load(path)
        summary = dict(line.split() for line in gbrtool("dump", path, "--summary").stdout.splitlines())
        assert int(summary.pop("total")) == len(drawing)
        assert {k: int(v) for k, v in summary.items()} == drawing.kinds, path


def test_arrays_hold_geometry_in_both_units(tmp_path):
    mm = gf.load(write(tmp_path, "mm.gbr", SQUARE_MM))
    inch = gf.load(write(tmp_path, "in.gbr", SQUARE_MM.replace("%MOMM*%", "%MOIN*%")))
    assert mm.units == "mm" and inch.units == "inch"
    lines = mm.arrays("line")
    assert lines["x0"].shape == (2,) and lines["width"].tolist() == [0.5, 0.5]
    np.testing.assert_allclose(lines["x1"], [10.0, 10.0])
    circle = inch.arrays("circle", mm=True)
    np.testing.assert_allclose([circle["cx"][0], circle["cy"][0], circle["r"][0]], [76.2, 50.8, 25.4])
    np.testing.assert_allclose(inch.extent_mm, np.array(inch.extent) * 25.4)
    assert [o.kind for o in mm.objects] == ["line", "line", "circle"]
    assert mm.objects[2].geometry == {"cx": 3.0, "cy": 2.0, "r": 1.0}


def test_point_lists_as_one_array(corpus):
    drawing = gf.load(corpus / CORPUS_SAMPLE[0]) if (corpus / CORPUS_SAMPLE[0]).exists() else pytest.skip("no board")
    polygons = drawing.arrays("polygon", mm=True)
    offsets = polygons["offsets"]
    assert offsets.shape == (drawing.kinds["polygon"] + 1,)
    assert polygons["points"].shape == (offsets[-1], 2) and polygons["points"].dtype == np.float64
    assert np.all(np.diff(offsets) >= 3)


def test_info_is_gbrtools_json(gbrtool, corpus):
    files = [DEMO, *sample(corpus)]
    assert gf.info(files) == json.loads(gbrtool("info", "--json", *files).stdout)["files"]
    assert gf.info(DEMO) == json.loads(gbrtool("info", "--json", DEMO).stdout)


@pytest.mark.parametrize("options", [{"width": 640}, {"dpi": 150, "mirror": True, "antialias": True}])
def test_render_has_gbrtools_pixels(gbrtool, corpus, tmp_path, options):
    for path in [DEMO, *sample(corpus)]:
        picture = gf.render(path, **options)
        args = [a for k, v in options.items() if k in ("width", "dpi") for a in (f"--{k}", v)]
        args += [f"--{k}" for k, v in options.items() if v is True]
        gbrtool("render", path, *args, "-o", tmp_path / "ours.png")
        expected = gf._native.read_png(str(tmp_path / "ours.png"))
        assert picture.shape == expected.shape and picture.dtype == np.uint8
        assert np.array_equal(picture, expected), path


def test_render_writes_files(tmp_path):
    for name in ("a.png", "a.svg", "a.pdf"):
        assert gf.render([DEMO], width=100, colors=["#ff8000"], out=tmp_path / name) is None
        assert (tmp_path / name).stat().st_size > 0
    picture = gf.render([DEMO], width=100, colors={str(DEMO): (255, 128, 0)}, background="white")
    colours = {tuple(p) for p in picture.reshape(-1, 4)}
    assert (255, 128, 0, 255) in colours and (255, 255, 255, 255) in colours


def test_convert_and_diff(tmp_path):
    converted = tmp_path / "again.gbr"
    gf.convert(DEMO, converted)
    assert len(gf.load(converted)) == len(gf.load(DEMO))
    same = gf.diff(DEMO, converted)
    assert same["same"] and same["picture"].ndim == 3
    moved = write(tmp_path, "moved.gbr", SQUARE_MM.replace("X3000000Y2000000D03", "X6000000Y2000000D03"))
    changed = gf.diff(write(tmp_path, "base.gbr", SQUARE_MM), moved)
    assert not changed["same"]


@pytest.mark.parametrize("text, error, base, outcome", [
    (None, gf.GerberOpenError, OSError, "unreadable"),
    ("hello, not artwork\n", gf.GerberFileError, ValueError, "not-gerber"),
])
def test_errors_carry_status_outcome_and_reason(tmp_path, text, error, base, outcome):
    path = tmp_path / "missing.gbr" if text is None else write(tmp_path, "notes.txt", text)
    for call in (gf.load, lambda p: gf.render(p, width=10), lambda p: gf.convert(p, tmp_path / "out.gbr")):
        with pytest.raises(error) as caught:
            call(path)
        assert isinstance(caught.value, base) and isinstance(caught.value, gf.GerberError)
        assert caught.value.outcome == outcome and caught.value.reason
        assert caught.value.status == (-14 if text is None else 0)


def test_attributes_come_from_the_load(tmp_path):
    path = write(tmp_path, "x2.gbr", "G04 #@! %TF.FileFunction,Copper,L1,Top*\n%TF.GenerationSoftware,Team,Tool*%\n"
                 + SQUARE_MM)
    drawing = gf.load(path)
    assert drawing.attributes[".FileFunction"] == "Copper,L1,Top" and drawing.format == "gerber"
    assert drawing.warnings == gf.info(path)["warnings"]


def test_bad_arguments_are_value_errors():
    with pytest.raises(ValueError):
        gf.load(DEMO, geometry="round")
    with pytest.raises(ValueError):
        gf.render([DEMO, DEMO], colors=["red"])


def test_two_threads_load_and_render_at_once(corpus):
    files = sample(corpus)[:2] if len(sample(corpus)) >= 2 else [DEMO, DEMO]
    expected = [(len(gf.load(f)), gf.render(f, width=300).sum()) for f in files]
    results = [None, None]

    def work(i):
        results[i] = [(len(gf.load(files[i])), gf.render(files[i], width=300).sum()) for _ in range(3)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(2):
        assert results[i] == [expected[i]] * 3


def test_help_says_what_it_does():
    assert "Load a Gerber" in gf.load.__doc__ and "H x W x 4" in gf.render.__doc__


def test_board_view_and_drill_file(gbrtool, corpus, tmp_path):
    board = corpus / "tracespace/packages/fixtures/boards/arduino-uno"
    drill = corpus.parent / "drill/tracespace/packages/fixtures/boards/arduino-uno/arduino-uno.drd"
    if not board.is_dir() or not drill.exists():
        pytest.skip("the arduino-uno package is not in ../shared")
    files = sorted(board.iterdir()) + [drill]
    for side in ("top", "bottom"):
        picture = gf.render(files, board=side, width=400)
        gbrtool("render", "--board", side, *files, "--width", 400, "-o", tmp_path / "board.png")
        assert np.array_equal(picture, gf._native.read_png(str(tmp_path / "board.png"))), side
    holes = gf.load(drill)
    assert holes.format == "excellon" and holes.kinds == {"circle": 169}
    assert gf.info(drill)["layer"]["type"] == "drill"
