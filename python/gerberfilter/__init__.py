"""Gerber RS-274X and Excellon artwork, read and painted by GerberFilter.

The reading and painting are the filter library's and gbrtool's own, run in
this process: ``load`` gives a drawing whose objects come as NumPy arrays,
``info`` the dictionary ``gbrtool info --json`` prints, ``render`` a picture
as an ``H x W x 4`` array (or a PNG, SVG or PDF file), ``diff`` the summary
of two revisions with their picture, ``convert`` a file written back out.

    >>> import gerberfilter as gf
    >>> board = gf.load("top.gtl")
    >>> board.units, board.extent_mm
    ('mm', (10.0, 5.0, 60.0, 45.0))
    >>> flashes = board.arrays("circle", mm=True)   # centres and radii
    >>> picture = gf.render(["top.gtl", "top.gto"], dpi=300)

Errors raise ``GerberError``: ``GerberFileError`` (a ``ValueError``) for a
file that is not usable artwork, ``GerberOpenError`` (an ``OSError``) for a
file that cannot be opened. Each carries ``status`` (the filter's number),
``outcome`` (the filter's stable name: ``"usable"``, ``"empty"``,
``"not-gerber"``, ``"unreadable"``, ``"refused-budget"``, ``"out-of-memory"``
or ``"failed"``) and ``reason`` (the
words gbrtool prints).
"""

from __future__ import annotations

import json
import os
import re
import tempfile
from dataclasses import dataclass, field
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

_here = os.path.dirname(os.path.abspath(__file__))
# The filter library the commands open: the one installed beside this
# package, unless the caller has chosen another.
_filter = os.path.join(_here, "libgerberfilter.so.1")
if os.path.exists(_filter):
    os.environ.setdefault("GBRTOOL_FILTER", _filter)

from . import _native  # noqa: E402  (needs GBRTOOL_FILTER first)

__version__: str = _native.version
__all__ = [
    "GerberError", "GerberFileError", "GerberOpenError", "Drawing", "DrawingObject",
    "load", "info", "render", "diff", "convert", "__version__",
]

PathLike = Union[str, "os.PathLike[str]"]

_MM_PER_UNIT = {"mm": 1.0, "inch": 25.4}
# Filter statuses that mean the file could not be opened or read at all.
_OPEN_FAILURES = {-14}


class GerberError(Exception):
    """A file could not be read, painted or written.

    status: the filter's status number; outcome: its stable machine name
    ("not-gerber", "empty", "unreadable", "refused-budget", "out-of-memory",
    "failed"; "failed" too for a fault that is not a file's); reason: the
    sentence gbrtool prints."""

    def __init__(self, reason: str, status: int = 0, outcome: str = "failed", path: Optional[str] = None):
        super().__init__(f"{path}: {reason}" if path else reason)
        self.reason = reason
        self.status = status
        self.outcome = outcome
        self.path = path


class GerberFileError(GerberError, ValueError):
    """The file is there but is not usable artwork (or was refused)."""


class GerberOpenError(GerberError, OSError):
    """The file cannot be opened."""


def _raise(status: int, reason: str, path: Optional[str] = None, outcome: str = "failed") -> None:
    kind = GerberOpenError if status in _OPEN_FAILURES else GerberFileError
    raise kind(reason, status, outcome, path)


@dataclass(frozen=True)
class DrawingObject:
    """One object of a drawing: kind ("line", "circle", "polygon", ...),
    layer index, polarity ("dark" or "clear"), width (the pen's true width
    in drawing units, 0 for filled shapes; exact loads) and geometry in
    drawing units (a dict of the kind's fields, or "points" for kinds made
    of points)."""

    kind: str
    layer: int
    polarity: str
    width: float
    geometry: Dict[str, Any]


@dataclass
class Drawing:
    """A loaded drawing. Geometry is in drawing units (``units``); ``mm=True``
    in ``arrays`` gives millimetres."""

    path: str
    units: Optional[str]
    exact: bool
    extent: Optional[Tuple[float, float, float, float]]
    format: str  # "gerber" or "excellon"
    attributes: Dict[str, str]  # the file's attributes (%TF, or ; #@! TF. in drill files), name to value
    generator: Optional[str]  # the program that wrote the file, where it says so
    warnings: List[Dict[str, Any]]  # faults the reader passed over: "line" (or None) and "text", as gbrtool prints them
    layers: List[str]
    reader_warnings: int
    _kinds: Dict[str, Dict[str, Any]] = field(repr=False)
    _object_kind: np.ndarray = field(repr=False)
    _object_layer: np.ndarray = field(repr=False)
    _object_clear: np.ndarray = field(repr=False)

    @property
    def mm_per_unit(self) -> float:
        """Millimetres per drawing unit (25.4 for inch drawings)."""
        return _MM_PER_UNIT.get(self.units or "inch", 25.4)

    @property
    def extent_mm(self) -> Optional[Tuple[float, float, float, float]]:
        """(minX, minY, maxX, maxY) in millimetres, or None when empty."""
        return None if self.extent is None else tuple(v * self.mm_per_unit for v in self.extent)

    @property
    def extent_in(self) -> Optional[Tuple[float, float, float, float]]:
        """(minX, minY, maxX, maxY) in inches, or None when empty."""
        return None if self.extent is None else tuple(v * self.mm_per_unit / 25.4 for v in self.extent)

    @property
    def kinds(self) -> Dict[str, int]:
        """The number of objects of each kind."""
        return {name: len(c["index"]) for name, c in self._kinds.items()}

    def __len__(self) -> int:
        return int(self._object_kind.shape[0])

    def arrays(self, kind: str, mm: bool = False) -> Dict[str, np.ndarray]:
        """Every object of one kind as NumPy arrays, without a Python object
        per point: "index" (place in the drawing), "width", "clear", "layer",
        and either the kind's fields as columns (circle: cx, cy, r; line: x0,
        y0, x1, y1; arc: cx, cy, r, start, sweep; ...) or "points" (N x 2)
        with "offsets" (object i is points[offsets[i]:offsets[i+1]]; paths
        also "types"). mm=True scales lengths to millimetres."""
        columns = self._kinds.get(kind)
        if columns is None:
            return {}
        scale = self.mm_per_unit if mm else 1.0
        index = columns["index"]
        out: Dict[str, np.ndarray] = {
            "index": index,
            "width": columns["width"] * scale,
            "clear": self._object_clear[index].astype(bool),
            "layer": self._object_layer[index],
        }
        if "values" in columns:
            for i, name in enumerate(columns["fields"]):
                column = columns["values"][:, i]
                out[name] = column if name in ("start", "sweep") else column * scale
        else:
            out["points"] = columns["points"] * scale
            out["offsets"] = columns["offsets"]
            if "types" in columns:
                out["types"] = columns["types"]
        return out

    @property
    def objects(self) -> List[DrawingObject]:
        """Every object as a DrawingObject, in drawing order (one Python
        object each: for large drawings, ``arrays`` is the fast way)."""
        result: List[Optional[DrawingObject]] = [None] * len(self)
        for kind, columns in self._kinds.items():
            a = self.arrays(kind)
            for row, place in enumerate(a["index"]):
                if "offsets" in a:
                    lo, hi = a["offsets"][row], a["offsets"][row + 1]
                    geometry: Dict[str, Any] = {"points": a["points"][lo:hi].tolist()}
                else:
                    geometry = {name: float(a[name][row]) for name in columns["fields"]}
                result[place] = DrawingObject(kind, int(a["layer"][row]), "clear" if a["clear"][row] else "dark",
                                              float(a["width"][row]), geometry)
        return [o for o in result if o is not None]


def _geometry_word(geometry: str) -> bool:
    if geometry not in ("exact", "host"):
        raise ValueError(f"geometry must be 'exact' or 'host', not {geometry!r}")
    return geometry == "exact"


def load(path: PathLike, geometry: str = "exact") -> Drawing:
    """Load a Gerber (or Excellon) file into a Drawing.

    geometry="exact" keeps every dimension as the file gives it (what
    gbrtool does by default); "host" loads with the host toolkit's pen
    semantics. Raises GerberOpenError or GerberFileError."""
    path = os.fspath(path)
    status, outcome, reason, result = _native.load(path, _geometry_word(geometry))
    if status != 1:
        _raise(status, reason, path, outcome)
    return Drawing(path=path, units=result["unit"], exact=result["exact"], extent=result["extent"],
                   format=result["format"], attributes=result["attributes"], generator=result["generator"],
                   warnings=list(result["warnings"]),
                   layers=list(result["layers"]), reader_warnings=result["reader_warnings"], _kinds=result["kinds"],
                   _object_kind=result["object_kind"], _object_layer=result["object_layer"],
                   _object_clear=result["object_clear"])


def _run(args: Sequence[str]) -> Tuple[int, str, str]:
    status, out, err = _native.run([str(a) for a in args])
    return status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


_FAILURE = re.compile(r"^gbrtool: (?P<subject>.*?): (?P<reason>.*?)(?: \((?P<status>-?\d+)\))?$")


def _fail_from(err: Union[str, bytes], inputs: Sequence[str] = ()) -> None:
    """Raises the error gbrtool reported on its standard error. Where it
    names one of the inputs, the outcome is the filter's for that file."""
    if isinstance(err, bytes):
        err = err.decode("utf-8", "replace")
    lines = [line for line in err.splitlines() if line.startswith("gbrtool: ") and ": warning: " not in line]
    text = lines[-1] if lines else (err.strip() or "failed")
    match = _FAILURE.match(text)
    if not match:
        raise GerberError(text[len("gbrtool: "):] if text.startswith("gbrtool: ") else text)
    status = int(match.group("status")) if match.group("status") else 0
    subject, reason = match.group("subject"), match.group("reason")
    if match.group("status"):
        reason += f" ({status})"
    outcome = "failed"
    if subject in inputs:
        outcome = _native.load(subject, True)[1]
    _raise(status, reason, subject, outcome)


def info(paths: Union[PathLike, Iterable[PathLike]]) -> Union[Dict[str, Any], List[Dict[str, Any]]]:
    """What gbrtool info --json says of a file (a dict) or of several (a
    list of dicts): whether it is usable, its outcome, units, format,
    extent, objects, apertures, attributes, warnings ..."""
    single = isinstance(paths, (str, os.PathLike))
    names = [os.fspath(paths)] if single else [os.fspath(p) for p in paths]
    if not names:
        raise ValueError("info needs at least one file")
    status, out, err = _run(["info", "--json", *names])
    if status == 2 or not out.strip():
        _fail_from(err, names)
    data = json.loads(out)
    files = data["files"] if "files" in data else [data]
    return files[0] if single else files


def _colour_text(colour: Any) -> str:
    if isinstance(colour, str):
        return colour
    if isinstance(colour, (tuple, list)) and len(colour) in (3, 4):
        text = "#" + "".join(f"{int(c):02x}" for c in colour[:3])
        return text if len(colour) == 3 else f"{text}:{float(colour[3])}"
    raise ValueError(f"a colour is a name, '#rrggbb' or an (r, g, b[, opacity]) tuple, not {colour!r}")


def _layer_arguments(files: Sequence[PathLike], colors: Union[None, Sequence[Any], Mapping[str, Any]]) -> List[str]:
    names = [os.fspath(f) for f in files]
    if colors is None:
        return names
    if isinstance(colors, Mapping):
        return [f"{n}:{_colour_text(colors[n])}" if n in colors else n for n in names]
    if len(colors) != len(names):
        raise ValueError("colors needs one colour a file")
    return [n if c is None else f"{n}:{_colour_text(c)}" for n, c in zip(names, colors)]


def _size_options(dpi: Optional[float], width: Optional[int], height: Optional[int],
                  border: Optional[str], background: Optional[Any]) -> List[str]:
    options: List[str] = []
    if dpi is not None:
        options += ["--dpi", str(dpi)]
    if width is not None:
        options += ["--width", str(int(width))]
    if height is not None:
        options += ["--height", str(int(height))]
    if border is not None:
        options += ["--border", str(border)]
    if background is not None:
        options += ["--background", _colour_text(background)]
    return options


def render(files: Union[PathLike, Sequence[PathLike]], dpi: Optional[float] = None, width: Optional[int] = None,
           height: Optional[int] = None, colors: Union[None, Sequence[Any], Mapping[str, Any]] = None,
           board: Optional[str] = None, out: Optional[PathLike] = None, border: Optional[str] = None,
           background: Optional[Any] = None, mirror: bool = False, antialias: bool = False,
           geometry: str = "exact", options: Sequence[str] = ()) -> Optional[np.ndarray]:
    """Paint one file or a stack of files as gbrtool render does.

    Returns the picture as an H x W x 4 uint8 array (RGBA, opaque), the same
    pixels as gbrtool's PNG with the same options; with out="x.png", ".svg"
    or ".pdf" writes that file instead and returns None. colors: a list with
    one colour a file (a name, "#rrggbb", or (r, g, b[, opacity])), or a dict
    from file to colour. board="top"/"bottom" paints the board view of a
    package (files: a folder, a zip or the package's files). options: more
    gbrtool render words, passed as they are."""
    names = [os.fspath(files)] if isinstance(files, (str, os.PathLike)) else [os.fspath(f) for f in files]
    args = ["render"]
    if board is not None:
        args += ["--board", board]
    args += _layer_arguments(names, colors)
    args += _size_options(dpi, width, height, border, background)
    if mirror:
        args.append("--mirror")
    if antialias:
        args.append("--antialias")
    if not _geometry_word(geometry):
        args.append("--host-semantics")
    args += list(options)
    if out is not None:
        status, _, err = _run(args + ["-o", os.fspath(out)])
        if status != 0:
            _fail_from(err, names)
        return None
    # The rows come straight from the painter, as gbrtool's PNG would hold them.
    status, _, err, picture = _native.run_for_picture(args + ["-o", "-", "--format", "png"])
    if status != 0 or picture is None:
        _fail_from(err, names)
    return picture


def diff(old: PathLike, new: PathLike, dpi: Optional[float] = None, tolerance: Optional[str] = None,
         border: Optional[str] = None, out: Optional[PathLike] = None, geometry: str = "exact",
         options: Sequence[str] = ()) -> Dict[str, Any]:
    """Compare two revisions of a layer as gbrtool diff does.

    Returns the summary as a dict (gbrtool diff --json), with "same" (a
    bool) and "picture", the overlay as an H x W x 4 array (or None when out
    names a file to write instead)."""
    args = ["diff", os.fspath(old), os.fspath(new), "--json"]
    if dpi is not None:
        args += ["--dpi", str(dpi)]
    if tolerance is not None:
        args += ["--tolerance", str(tolerance)]
    if border is not None:
        args += ["--border", str(border)]
    if not _geometry_word(geometry):
        args.append("--host-semantics")
    args += list(options)
    with tempfile.TemporaryDirectory(prefix="gerberfilter-") as folder:
        target = os.fspath(out) if out is not None else os.path.join(folder, "diff.png")
        status, text, err = _run(args + ["-o", target])
        if status == 2 or not text.strip():
            _fail_from(err, [os.fspath(old), os.fspath(new)])
        summary: Dict[str, Any] = json.loads(text)
        summary["same"] = status == 0
        summary["picture"] = None if out is not None else _native.read_png(target)
        return summary


def convert(src: PathLike, dst: PathLike, geometry: str = "exact") -> None:
    """Load src and write it out again (Gerber as RS-274X, a drill file as
    Excellon), as gbrtool convert does."""
    args = ["convert", os.fspath(src), os.fspath(dst)]
    if not _geometry_word(geometry):
        args.append("--host-semantics")
    status, _, err = _run(args)
    if status != 0:
        _fail_from(err, [os.fspath(src)])
