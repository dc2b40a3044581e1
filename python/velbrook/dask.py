"""Batches of image files resized on a Dask cluster.

Each file is one task: velbrook.resize_file() on a worker, the output
written into the target folder under the input's name (with the extension
of `format` when one is given). Every file gives one record:

    {"input": ..., "output": ..., "status": "done" | "skipped" | "failed",
     "message": None or what went wrong}

A run can be repeated: an output at least as new as its input is skipped,
and an output appears only when complete, so an interrupted run leaves
nothing half-written to skip. A file that cannot be read fails alone. The
skip looks at times only: after changing the size or sharpness, use another
target folder or overwrite=True.

    from distributed import Client
    from velbrook.dask import resize_files
    with Client("tcp://scheduler:8786") as client:
        records = resize_files(paths, "/data/out", "50%", client=client)

Workers need the velbrook package, and the files at the same paths.
"""

import os

import dask.bag

import velbrook

_EXTENSIONS = velbrook.formats


def output_path(path, target, format=None):
    """Where the output of `path` goes in `target`."""
    name = os.path.basename(path)
    if format is not None:
        if format not in _EXTENSIONS:
            raise ValueError("format must be one of " + ", ".join(_EXTENSIONS))
        name = os.path.splitext(name)[0] + _EXTENSIONS[format]
    return os.path.join(target, name)


def _is_current(output, path):
    try:
        return os.stat(output).st_mtime_ns >= os.stat(path).st_mtime_ns
    except OSError:
        return False


def resize_one(path, target, size, sharpness="normal", format=None, quality=92,
               overwrite=False):
    """Resizes one file into `target`; never raises, returns its record."""
    path = os.fspath(path)
    output = output_path(path, target, format)
    record = {"input": path, "output": output, "status": "done", "message": None}
    if not overwrite and _is_current(output, path):
        record["status"] = "skipped"
        return record
    try:
        os.makedirs(target, exist_ok=True)
        velbrook.resize_file(path, output, size, sharpness, format, quality)
    except Exception as error:  # one file's failure is its record's
        record["status"] = "failed"
        record["message"] = str(error)
    return record


def _refuse_shared_outputs(paths, target, format):
    seen = {}
    clashes = set()
    for path in paths:
        output = output_path(path, target, format)
        if output in seen:
            clashes.update((seen[output], path))
        seen.setdefault(output, path)
    return clashes


def resize_bag(bag, target, size, sharpness="normal", format=None, quality=92,
               overwrite=False):
    """A bag of records from a bag of paths, computed by whichever scheduler
    computes it."""
    output_path("x", target, format)  # a bad format fails here, not per file
    return bag.map(resize_one, target, size, sharpness, format, quality, overwrite)


def resize_files(paths, target, size, sharpness="normal", format=None, quality=92,
                 overwrite=False, client=None):
    """Resizes every file in `paths` into `target` on the cluster of
    `client` (a distributed.Client; by default the current one), one task
    per file. Returns the records in the order of `paths`. Inputs whose
    outputs would have the same name all fail, so that none overwrites
    another's."""
    if client is None:
        from distributed import get_client
        client = get_client()
    paths = [os.fspath(path) for path in paths]
    clashes = _refuse_shared_outputs(paths, target, format)
    work = [path for path in paths if path not in clashes]
    futures = client.map(resize_one, work, target=target, size=size, sharpness=sharpness,
                         format=format, quality=quality, overwrite=overwrite, pure=False)
    done = iter(client.gather(futures))
    records = []
    for path in paths:
        if path in clashes:
            records.append({"input": path, "output": output_path(path, target, format),
                            "status": "failed",
                            "message": "another input has the same output name"})
        else:
            records.append(next(done))
    return records
