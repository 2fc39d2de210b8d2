# The types of the pointup module's calls.
from typing import Any, Optional, SupportsIndex, TypeVar, Union, overload

__version__: str

_Bytes = Union[bytes, bytearray, memoryview]
_A = TypeVar("_A")

@overload
def hold(x: _Bytes, from_rate: SupportsIndex, to_rate: SupportsIndex,
         exact: bool = ..., axis: int = ..., out: None = ...) -> bytes: ...
@overload
def hold(x: Any, from_rate: SupportsIndex, to_rate: SupportsIndex,
         exact: bool = ..., axis: int = ..., out: Optional[_A] = ...) -> Any: ...

class Resampler:
    def __init__(self, from_rate: SupportsIndex, to_rate: SupportsIndex,
                 exact: bool = ...) -> None: ...
    def process(self, piece: Any) -> Any: ...
