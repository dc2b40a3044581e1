import os
from typing import Any, Dict, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

# uint8 samples: a numpy array of any layout, a memoryview, or any object
# with the buffer protocol.
Image = Union[npt.NDArray[np.uint8], memoryview, Any]
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Sharpness = Literal["smoother", "normal", "sharper"]
Kernel = Literal["kaiser", "lanczos", "blackman", "blackman-harris"]

__version__: str
# Each --format keyword and the extension written for it.
formats: Dict[str, str]

# An input resize_file cannot read; kind is "damaged", "unsupported",
# "too large" or "request".
class ImageError(ValueError):
    kind: str
# An argument resize_file cannot take: size, sharpness, format, quality, an
# output name that names no format. An output it cannot create or write is
# the OSError open() raises.
class UsageError(ValueError): ...

def resize(array: Image, width: int, height: int,
           sharpness: Sharpness = "normal") -> npt.NDArray[np.uint8]: ...
def resample(array: Image, width: int, height: int, kernel: Kernel = "kaiser",
             radius: int = 4, beta: float = 10.0) -> npt.NDArray[np.uint8]: ...
def resize_file(input: Path, output: Path, size: str, sharpness: Sharpness = "normal",
                format: Optional[str] = None, quality: int = 92) -> None: ...
