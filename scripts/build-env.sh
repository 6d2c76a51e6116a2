# Sourced by scripts/test.sh and scripts/run.sh from the top of the tree: the build's
# environment, so that two checkouts of the same sources (a clone beside the working tree)
# compile alike and the compiler cache the first filled serves the second.
# ccache takes the compile paths relative to the top of the tree.
CCACHE_BASEDIR="$(pwd -P)"
export CCACHE_BASEDIR
# rcc stores each resource file's modification time, which a checkout sets anew: a fixed time
# (the one a caller gives, else 1 January 2026) keeps the generated resource sources alike.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1767225600}"
# The targets precompile the headers they share (QUORVANE_PCH): ccache caches those compiles
# only when told that a precompiled header, made just before its users, is fine to hash.
CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_SLOPPINESS
