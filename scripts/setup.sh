#!/usr/bin/env bash
# Installs everything the build, the tests, the tools and the benchmarks need
# (Debian packages), unless it is there already.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  dpkg-dev file
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  libharfbuzz-dev libfontconfig-dev libgeos-dev
  libpolyclipping-dev libcgal-dev libgmp-dev libmpfr-dev libboost-dev
  nlohmann-json3-dev libtinyxml2-dev libpng-dev libcli11-dev libjemalloc-dev
  adwaita-icon-theme tango-icon-theme librsvg2-bin
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 wine64
  pybind11-dev python3-pybind11 python3-numpy python3-shapely python3-pytest python3-matplotlib
  python3-dask python3-distributed python3-pandas python3-psutil python3-setuptools python3-pip python3-venv
  # Real files for the checks against independent renderers and areas
  # (tests/real_files): icon themes, CJK, Arabic and Devanagari fonts, a
  # public-domain world map, and the renderers and readers they are checked with.
  adwaita-icon-theme breeze-icon-theme tango-icon-theme
  fonts-arphic-uming fonts-hosny-amiri fonts-lohit-deva
  python3-geopandas librsvg2-bin python3-freetype
)
# Installed without what they recommend: a browser that lays out the SVG
# text the other renderer does not (letters placed one by one), for
# tests/svg_reader_test.cpp.
lean=(chromium)
missing=() missingLean=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
for package in "${lean[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missingLean+=("$package")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#missingLean[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  [ ${#missingLean[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missingLean[@]}"
fi
