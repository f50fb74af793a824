"""Meshing many files, or the features of large GeoJSON files, on a Dask cluster.

Every task reads, meshes and writes exactly as the outlinemesh tool does for
one input: each output is written to a hidden temporary name beside it and
renamed into place once all of that input's outputs are written, so a failed,
retried or duplicated task never leaves a partial or doubled file. A task on a
worker that is lost is run again on another one. The inputs and the output
folder must be on storage that every worker and the client see under the same
paths.

Command line (a local cluster unless ``--scheduler`` is given)::

    python3 -m outlinemesh.dask [--scheduler tcp://HOST:8786] INPUTS... --out-dir DIR
"""

import argparse
import functools
import json
import os
import sys
import time

from . import _core

# Every format the tool writes, and the default.
DEFAULT_FORMATS = _core.OUTPUT_FORMATS
# Tasks that raise (rather than report a failed input) are tried this many
# more times; a task lost with its worker is rescheduled by the scheduler.
TASK_RETRIES = 2

_COLUMNS = [
    "source", "ok", "error", "vertices", "edge_triangles", "fill_triangles", "shapes", "closed_shapes",
    "groups", "seconds", "written", "warnings", "worker",
]
_PARTITION_COLUMNS = _COLUMNS[:1] + ["partition", "first_feature", "end_feature"] + _COLUMNS[1:]


def _worker_address():
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return ""


def _mesh_file_task(path, out_dir, stem, formats):
    row = _core.run_file(path, out_dir, stem, list(formats))
    row["worker"] = _worker_address()
    return row


@functools.lru_cache(maxsize=4)
def _features(path, mtime_ns, size):
    # Keyed by the file's modification time and size, so a changed file is
    # read again; a worker meshing several partitions of one file reads it once.
    with open(path, "rb") as stream:
        document = json.load(stream)
    if isinstance(document, dict) and document.get("type") == "FeatureCollection":
        features = document.get("features")
        if not isinstance(features, list):
            raise ValueError(f"{path}: at $.features: a FeatureCollection needs a list of features")
        return features
    return [document]


def _file_features(path):
    info = os.stat(path)
    return _features(path, info.st_mtime_ns, info.st_size)


def _count_features_task(path):
    try:
        return len(_file_features(path)), ""
    except (OSError, ValueError) as error:
        return 0, f"{path}: {error}" if not str(error).startswith(path) else str(error)


def _mesh_partition_task(path, first, end, out_dir, stem, formats):
    source = f"{path} features {first}..{end - 1}"
    try:
        features = _file_features(path)[first:end]
        text = json.dumps({"type": "FeatureCollection", "features": features})
        outline = _core.read_geojson_string(text, source)
    except (OSError, ValueError) as error:
        row = {"source": source, "ok": False, "error": str(error), "written": [], "warnings": []}
    else:
        row = _core.run_outline(outline, source, out_dir, stem, list(formats))
    row.update(source=path, worker=_worker_address())
    return row


def _check_formats(formats):
    formats = [formats] if isinstance(formats, str) else list(formats)
    unknown = [f for f in formats if f not in DEFAULT_FORMATS]
    if not formats or unknown:
        raise ValueError(f"formats must be some of {', '.join(DEFAULT_FORMATS)}, not {formats}")
    return formats


def _failed_row(error):
    return {"ok": False, "error": f"{type(error).__name__}: {error}", "written": [], "warnings": []}


def _chunk_task(function, argument_lists):
    return [function(*arguments) for arguments in argument_lists]


def _chunk_size(client, count, per_task):
    # Small inputs take a few milliseconds, less than a task costs the
    # scheduler: several go into one task, while still giving every worker
    # thread about eight tasks so that the load evens out.
    if per_task is not None:
        if int(per_task) < 1:
            raise ValueError(f"files_per_task must be at least 1, not {per_task}")
        return int(per_task)
    threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values()) or 1
    return max(1, min(64, -(-count // (8 * threads))))


def _run(client, function, argument_lists, timeout, per_task=None):
    """Runs function over the argument lists on the cluster, several to a
    task; the result of each, in order, or a failed row for those of a task
    that could not finish."""
    from distributed import wait

    if not argument_lists:
        return []
    size = _chunk_size(client, len(argument_lists), per_task)
    chunks = [argument_lists[k:k + size] for k in range(0, len(argument_lists), size)]
    futures = client.map(_chunk_task, [function] * len(chunks), chunks, pure=False, retries=TASK_RETRIES)
    try:
        wait(futures, timeout=timeout)
    except Exception:
        client.cancel(futures)
        raise
    # One gather for every finished task: fetching results one by one costs
    # a round trip each.
    finished = [future for future in futures if future.status == "finished"]
    gathered = dict(zip((future.key for future in finished), client.gather(finished)))
    results = []
    for future, chunk in zip(futures, chunks):
        if future.key in gathered:
            results.extend(gathered[future.key])
        else:
            results.extend(_failed_row(future.exception()) for _ in chunk)
    return results


def _remove_stale_temporaries(output_paths):
    # A worker killed while writing leaves its hidden temporary file
    # (".<name>.tmp.<pid>.<n>") behind; the rerun task put the real output in place.
    by_folder = {}
    for path in output_paths:
        folder, name = os.path.split(path)
        by_folder.setdefault(folder or ".", set()).add(name)
    for folder, names in by_folder.items():
        try:
            entries = os.listdir(folder)
        except FileNotFoundError:
            continue
        for entry in entries:
            if entry.startswith(".") and ".tmp." in entry and entry[1:].split(".tmp.")[0] in names:
                try:
                    os.remove(os.path.join(folder, entry))
                except FileNotFoundError:
                    pass


def _table(rows, columns):
    try:
        import pandas
    except ImportError:
        return rows
    frame = pandas.DataFrame(rows, columns=columns)
    for column in ("vertices", "edge_triangles", "fill_triangles", "shapes", "closed_shapes", "groups"):
        if column in frame:
            frame[column] = frame[column].fillna(0).astype("int64")
    return frame


def _client(client):
    if client is not None:
        return client
    from distributed import default_client

    return default_client()


def mesh_files(paths, out_dir, *, client=None, formats=DEFAULT_FORMATS, timeout=None, files_per_task=None):
    """Meshes each file (SVG, GeoJSON or the text format) on the cluster's
    workers and writes ``out_dir/<stem>.<format>`` for each format, as the
    outlinemesh tool's batch mode does (stems made unique as the tool makes
    them).

    Returns a table with one row per file, in the order given: ``ok``, the
    ``error`` if not, the counts, the ``seconds`` it took, the files
    ``written`` and the ``worker`` that ran it; a pandas DataFrame. A file
    that cannot be read or meshed fails its own row only. ``timeout``
    (seconds) bounds the whole run (TimeoutError). ``files_per_task``
    files go to one task (by default enough for about eight tasks per worker
    thread, at most 64): a task costs the scheduler about as much as meshing a
    small file.
    """
    client = _client(client)
    formats = _check_formats(formats)
    paths = [os.fspath(p) for p in paths]
    out_dir = os.fspath(out_dir)
    stems = _core.output_stems(paths)
    rows = _run(client, _mesh_file_task, [(p, out_dir, s, formats) for p, s in zip(paths, stems)], timeout,
                files_per_task)
    for path, row in zip(paths, rows):
        row.setdefault("source", path)
    _remove_stale_temporaries(os.path.join(out_dir, f"{s}.{f}") for s in stems for f in formats)
    return _table(rows, _COLUMNS)


def mesh_features(paths, out_dir, *, client=None, features_per_partition=1000, formats=DEFAULT_FORMATS,
                  timeout=None):
    """Meshes the features of GeoJSON files in partitions of
    ``features_per_partition`` features each, across the cluster's workers.
    Partition k of a file is written as ``out_dir/<stem>.part<k>.<format>``
    (k from 0, four digits).

    Returns a table with one row per partition (a file that cannot be read:
    one failed row), with the file, ``partition``, the feature range
    ``first_feature`` ... ``end_feature - 1``, and the columns of
    :func:`mesh_files`.
    """
    client = _client(client)
    formats = _check_formats(formats)
    if int(features_per_partition) < 1:
        raise ValueError(f"features_per_partition must be at least 1, not {features_per_partition}")
    size = int(features_per_partition)
    paths = [os.fspath(p) for p in paths]
    out_dir = os.fspath(out_dir)
    stems = _core.output_stems(paths)
    counts = _run(client, _count_features_task, [(p,) for p in paths], timeout)

    rows, tasks, written = [], [], []
    for path, stem, counted in zip(paths, stems, counts):
        count, error = counted if isinstance(counted, tuple) else (0, counted["error"])
        if error or count == 0:
            rows.append({"source": path, "partition": -1, "first_feature": 0, "end_feature": count, "ok": False,
                         "error": error or f"{path}: no features", "written": [], "warnings": []})
            continue
        for k, first in enumerate(range(0, count, size)):
            end = min(first + size, count)
            part_stem = f"{stem}.part{k:04d}"
            tasks.append(({"partition": k, "first_feature": first, "end_feature": end},
                          (path, first, end, out_dir, part_stem, formats)))
            written.extend(os.path.join(out_dir, f"{part_stem}.{f}") for f in formats)
    results = _run(client, _mesh_partition_task, [arguments for _, arguments in tasks], timeout, 1)
    for (place, arguments), row in zip(tasks, results):
        row.setdefault("source", arguments[0])
        row.update(place)
        rows.append(row)
    _remove_stale_temporaries(written)
    return _table(rows, _PARTITION_COLUMNS)


def local_cluster(workers):
    """A LocalCluster of `workers` processes of one thread each on 127.0.0.1,
    as the command line starts without --scheduler.

    The workers keep the C library's own rule for returning freed memory to
    the system: Dask's nanny otherwise starts them with a trim threshold of
    64 KiB, which hands the meshing pipeline's short-lived buffers back to the
    system after every file and makes each file some 10% slower."""
    import dask
    from distributed import LocalCluster

    environment = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environment.pop("MALLOC_TRIM_THRESHOLD_", None)
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environment}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                            dashboard_address=None)


def _parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m outlinemesh.dask",
        description="Mesh outline files (SVG, GeoJSON, the text format) on a Dask cluster, writing the same "
        "files as the outlinemesh tool. Without --scheduler a cluster of local worker processes is started.",
    )
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="files, folders (searched recursively) or patterns")
    parser.add_argument("--out-dir", required=True, help="folder for the outputs, seen by every worker")
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://HOST:8786")
    parser.add_argument("--workers", type=int, default=0,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--formats", default=",".join(DEFAULT_FORMATS),
                        help="comma-separated output formats (default: %(default)s)")
    parser.add_argument("--features", type=int, default=0, metavar="N",
                        help="mesh GeoJSON inputs in partitions of N features instead of whole files")
    parser.add_argument("--timeout", type=float, default=None, help="give up after this many seconds")
    parser.add_argument("--table", help="also write the table of outcomes as CSV to this file")
    arguments = parser.parse_args(argv)
    if arguments.workers < 0:
        parser.error("--workers must not be negative")
    if arguments.features < 0:
        parser.error("--features must not be negative")
    try:
        arguments.formats = _check_formats([f.strip() for f in arguments.formats.split(",") if f.strip()])
        arguments.inputs = _core.expand_inputs(arguments.inputs)
    except ValueError as error:
        parser.error(str(error))
    return arguments


def main(argv=None):
    """The command line; returns the exit status: 0 when every input was
    meshed, 1 when any failed, 2 for a wrong command line."""
    arguments = _parse_arguments(sys.argv[1:] if argv is None else argv)
    from distributed import Client

    start = time.perf_counter()
    cluster = None
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        workers = arguments.workers or os.cpu_count() or 1
        cluster = local_cluster(workers)
        client = Client(cluster)
    try:
        if arguments.features:
            table = mesh_features(arguments.inputs, arguments.out_dir, client=client,
                                  features_per_partition=arguments.features, formats=arguments.formats,
                                  timeout=arguments.timeout)
        else:
            table = mesh_files(arguments.inputs, arguments.out_dir, client=client, formats=arguments.formats,
                               timeout=arguments.timeout)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    rows = table.to_dict("records") if hasattr(table, "to_dict") else table
    if arguments.table and hasattr(table, "to_csv"):
        table.to_csv(arguments.table, index=False)
    failed = [row for row in rows if not row["ok"]]
    for row in rows:
        for warning in row.get("warnings") or []:
            print(f"warning: {warning}", file=sys.stderr)
    for row in failed:
        print(f"error: {row['error']}", file=sys.stderr)
    unit = "partitions" if arguments.features else "files"
    print(f"{len(rows) - len(failed)} of {len(rows)} {unit} meshed, {len(failed)} failed, "
          f"in {time.perf_counter() - start:.1f} s", file=sys.stderr)
    return 0 if not failed else 1


if __name__ == "__main__":
    # The importable module's main, so that the tasks it sends are pickled as
    # references to outlinemesh.dask rather than to __main__.
    from outlinemesh.dask import main as _main

    sys.exit(_main())
