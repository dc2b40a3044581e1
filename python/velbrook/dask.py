"""Images resized on a Dask cluster: arrays, and batches of image files.

Arrays: resize_arrays() resizes a list of arrays (numpy arrays, or
dask.delayed objects that compute to one) on the cluster and returns the
results in order, each the array velbrook.resize() gives in this process;
resize_array_bag() does the same for a Dask bag of arrays, lazily.

    from distributed import Client
    from velbrook.dask import resize_arrays
    with Client("tcp://scheduler:8786") as client:
        small = resize_arrays(arrays, 640, 480, client=client)

Files: each file is one task, velbrook.resize_file() on a worker, the
output written into the target folder under the input's name (with the
extension of `format`, a key of velbrook.formats, when one is given). Every
file gives one record:

    {"input": ..., "output": ..., "status": "done" | "skipped" | "failed",
     "message": None or what went wrong}

An output must be no input of the batch: when the target folder is the
inputs' folder and the name stays the same, the file fails ("its output
would replace the input itself") rather than being overwritten; give
another target folder, or a format of another extension. Inputs whose
outputs would have one name all fail, so that none overwrites another's.

A run can be repeated: an output at least as new as its input is skipped,
and an output appears only when complete, so an interrupted run leaves
nothing half-written to skip. A file that cannot be read fails alone. The
skip looks at times only: after changing the size or sharpness, use another
target folder or overwrite=True.

    with Client("tcp://scheduler:8786") as client:
        records = resize_files(paths, "/data/out", "50%", client=client)

Workers need the velbrook package, and the files at the same paths.
"""

import functools
import itertools
import os

import dask
import dask.bag

import velbrook


def _resize_array(array, width, height, sharpness):
    return velbrook.resize(array, width, height, sharpness)


def _client(client):
    if client is None:
        from distributed import get_client
        client = get_client()
    return client


def resize_arrays(arrays, width, height, sharpness="normal", client=None):
    """Each of `arrays` resized as velbrook.resize(array, width, height,
    sharpness) on the cluster of `client` (a distributed.Client; by default
    the current one), one task per array. Arrays in this process are sent
    to the workers directly, dask.delayed ones are computed where they are.
    Returns the new arrays in order; an array velbrook.resize() refuses
    raises its ValueError here."""
    client = _client(client)
    arrays = list(arrays)
    here = [i for i, array in enumerate(arrays) if not dask.is_dask_collection(array)]
    if here:
        for i, future in zip(here, client.scatter([arrays[i] for i in here], hash=False)):
            arrays[i] = future
    tasks = [dask.delayed(_resize_array, pure=False)(array, width, height, sharpness)
             for array in arrays]
    return client.gather(client.compute(tasks))


def resize_array_bag(bag, width, height, sharpness="normal"):
    """A bag of the arrays of `bag`, each resized as velbrook.resize(array,
    width, height, sharpness), computed by whichever scheduler computes
    it."""
    return bag.map(_resize_array, width, height, sharpness)


def _extension(format):
    extensions = velbrook.formats
    if format not in extensions:
        raise ValueError("format must be one of " + ", ".join(extensions) + ", not %r" % (format,))
    return extensions[format]


def output_path(path, target, format=None):
    """Where the output of `path` goes in `target`."""
    name = os.path.basename(os.fsdecode(path))
    if format is not None:
        name = os.path.splitext(name)[0] + _extension(format)
    return os.path.join(os.fsdecode(target), name)


def _is_current(output, path):
    try:
        return os.stat(output).st_mtime_ns >= os.stat(path).st_mtime_ns
    except OSError:
        return False


def _record(path, output, status="done", message=None):
    return {"input": path, "output": output, "status": status, "message": message}


def resize_one(path, target, size, sharpness="normal", format=None, quality=92,
               overwrite=False):
    """Resizes one file into `target`; never raises, returns its record."""
    path = os.fsdecode(path)
    output = output_path(path, target, format)
    if not overwrite and _is_current(output, path):
        return _record(path, output, "skipped")
    try:
        os.makedirs(target, exist_ok=True)
        velbrook.resize_file(path, output, size, sharpness, format, quality)
    except Exception as error:  # one file's failure is its record's
        return _record(path, output, "failed", str(error))
    return _record(path, output)


def _refusals(paths, target, format):
    """The inputs of a batch that must not run, each with the reason: two
    inputs with one output, or an output that is its own input (the target
    being its folder). Paths are compared after every link. With one target
    folder, an output that is another input of the batch is always one of
    the two."""
    by_output = {}
    for path in paths:
        output = os.path.realpath(output_path(path, target, format))
        by_output.setdefault(output, []).append(path)
    refused = {}
    for output, group in by_output.items():
        if len(group) > 1:
            refused.update((path, "another input has the same output name") for path in group)
        elif output == os.path.realpath(group[0]):
            refused[group[0]] = ("its output would replace the input itself; give another "
                                 "target folder or a format of another extension")
    return refused


def _joined(lists):
    # Associative, as a bag's tree reduction needs: it joins partitions'
    # lists, and lists of those.
    return list(itertools.chain.from_iterable(lists))


def _resize_unless_refused(path, refused, target, size, sharpness, format, quality, overwrite):
    if path in refused:
        return _record(path, output_path(path, target, format), "failed", refused[path])
    return resize_one(path, target, size, sharpness, format, quality, overwrite)


def resize_bag(bag, target, size, sharpness="normal", format=None, quality=92,
               overwrite=False):
    """A bag of records from a bag of paths, computed by whichever scheduler
    computes it. The inputs are checked together first, as resize_files()
    checks them."""
    if format is not None:
        _extension(format)  # a bad format fails here, not per file
    paths = bag.map(os.fsdecode)
    refused = paths.reduction(list, _joined).apply(
        functools.partial(_refusals, target=target, format=format))
    return paths.map(_resize_unless_refused, refused, target, size, sharpness, format, quality,
                     overwrite)


def resize_files(paths, target, size, sharpness="normal", format=None, quality=92,
                 overwrite=False, client=None):
    """Resizes every file in `paths` into `target` on the cluster of
    `client` (a distributed.Client; by default the current one), one task
    per file. Returns the records in the order of `paths`. Inputs whose
    outputs would have the same name, and an input whose output would be
    itself, fail without running."""
    if format is not None:
        _extension(format)
    client = _client(client)
    paths = [os.fsdecode(path) for path in paths]
    refused = _refusals(paths, target, format)
    work = [path for path in paths if path not in refused]
    futures = client.map(resize_one, work, target=target, size=size, sharpness=sharpness,
                         format=format, quality=quality, overwrite=overwrite, pure=False)
    done = iter(client.gather(futures))
    return [_record(path, output_path(path, target, format), "failed", refused[path])
            if path in refused else next(done) for path in paths]
