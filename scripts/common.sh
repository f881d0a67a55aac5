# Sourced by scripts/test and scripts/run from the checkout's root: the shared
# compiler cache, and scripts/setup when a package or the build is missing.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so another clone of the project reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
# Files built with the precompiled headers cache only with this sloppiness
# (the CMake launcher sets it too, for builds started outside these scripts).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

ensure_setup() {
  local need_setup=0 p
  [ -f build/build.ninja ] || need_setup=1
  while read -r p; do
    [[ -z "$p" || "$p" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || { need_setup=1; break; }
  done < scripts/packages
  if [ "$need_setup" = 1 ]; then scripts/setup; return; fi
  # The local voice engine's runtime, when a checkout predates it.
  [ -f "${XDG_CACHE_HOME:-$HOME/.cache}/quillfen/onnxruntime-1.30.0/libonnxruntime.so.1" ] || scripts/fetch-onnxruntime
}
