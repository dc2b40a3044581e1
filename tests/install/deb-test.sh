#!/usr/bin/env bash
# Makes the Debian package of this build with CPack and checks it as dpkg
# sees it: its fields, the files it installs (and that it carries no sample
# photograph), then unpacks it into a scratch root, where the program must
# find its module in the installed library folder and resize as this
# build's program does, and the Python module must import.
#   deb-test.sh BUILD_DIR SCRATCH_DIR VERSION SAMPLE
set -euo pipefail
build=$1 scratch=$2 version=$3 sample=$4
rm -rf "$scratch"
mkdir -p "$scratch"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
debs=("$scratch"/velbrook_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "expected one velbrook_*.deb" >&2; exit 1; }
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == velbrook ]]
[[ $(field Version) == "$version" ]]
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]]
depends=$(field Depends)
for library in libc6 libstdc++6 libpng16-16 libjpeg62-turbo libboost-thread; do
  [[ $depends == *"$library"* ]] || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in ./usr/bin/velbrook ./usr/lib/velbrook/Velbrook64.so \
            "./usr/lib/libvelbrook.so.$version" ./usr/lib/libvelbrook.a \
            ./usr/include/velbrook/Resampler.h ./usr/include/velbrook/Version.h \
            ./usr/lib/cmake/Velbrook/VelbrookConfig.cmake ./usr/lib/pkgconfig/velbrook.pc \
            ./usr/lib/python3/dist-packages/velbrook/__init__.py \
            ./usr/lib/python3/dist-packages/velbrook/dask.py \
            ./usr/share/doc/velbrook/LICENSE; do
  grep -qxF "$file" <<<"$contents" || { echo "the package lacks $file" >&2; exit 1; }
done
if grep -q 'dune\|samples' <<<"$contents"; then
  echo "the package carries the sample photograph" >&2
  exit 1
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/velbrook" resize "$sample" "$scratch/packaged.png" --scale 50 --quiet
"$build/cli/velbrook" resize "$sample" "$scratch/built.png" --scale 50 --quiet
cmp "$scratch/packaged.png" "$scratch/built.png"
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import velbrook, velbrook.dask
assert velbrook.__version__ == '$version', velbrook.__version__
assert velbrook.__file__.startswith('$root'), velbrook.__file__
"
echo "$(basename "$deb"): fields, files, program and Python module as installed"
