# The types of ds1tools, for editors and type checkers; help(ds1tools) tells what they mean.
import os
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike]

HEADER_FIELDS: Tuple[str, ...]
OBJECT_DTYPE: numpy.dtype
COLUMNS: Tuple[Tuple[str, str], ...]

def name_text(name: bytes) -> str: ...

class Map:
    header: Dict[str, Optional[int]]
    names: List[bytes]
    layers: numpy.typing.NDArray[numpy.int32]
    partial_layer: Optional[numpy.typing.NDArray[numpy.int32]]
    objects: numpy.ndarray
    trailing: bytes
    model: str
    offsets: Dict[str, Optional[int]]
    placements: Dict[str, Optional[Dict[str, Optional[int]]]]
    size: int
    path: _Path
    @property
    def columns(self) -> Optional[int]: ...
    @property
    def rows(self) -> Optional[int]: ...
    @property
    def name_texts(self) -> List[str]: ...
    @property
    def object_count(self) -> Optional[int]: ...
    def write(self, path: _Path) -> None: ...

def read(path: _Path, layers: str = ...) -> Map: ...
def export(*paths: _Path, layers: str = ...) -> Iterator[Dict[str, Any]]: ...
def frame(*paths: _Path, layers: str = ...) -> Any: ...
