"""Velbrook's exact fixed-point resizer for images in memory and on disk.

resize(array, width, height, sharpness="normal")
    Through the plug-in module's own render logic: the bytes that
    `velbrook resize` makes from the same pixels.
resample(array, width, height, kernel="kaiser", radius=4, beta=10.0)
    With the engine directly, as `velbrook resample` does.
resize_file(input, output, size, sharpness="normal", format=None, quality=92)
    One image file, as `velbrook resize INPUT OUTPUT --size SIZE` does it.
    Raises UsageError (a ValueError) for an argument it cannot take (size,
    sharpness, format, quality, an output name that names no format),
    ImageError (a ValueError) whose kind is "damaged", "unsupported",
    "too large" or "request" for an input it cannot read, OSError (as
    open() raises it) when the output cannot be created or written,
    MemoryError when the image does not fit in memory.
formats
    Each format's --format keyword and the extension written for it.

Images are uint8 samples of shape (h, w) gray, (h, w, 2) gray and alpha,
(h, w, 3) RGB or (h, w, 4) RGBA: numpy arrays of any layout, memoryviews or
any object with the buffer protocol; the result is a new numpy array of the
same kind. Anything else raises ValueError before a pixel is copied.
velbrook.dask resizes batches of arrays and files on a Dask cluster.
"""

from ._velbrook import (ImageError, UsageError, __version__, formats, resample, resize,
                        resize_file)

__all__ = ["ImageError", "UsageError", "__version__", "formats", "resample", "resize",
           "resize_file"]
