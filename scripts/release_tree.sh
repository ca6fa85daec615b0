# Sourced by scripts/build.sh, scripts/run.sh and scripts/test_threads.sh: the options of build/,
# the tree that ships. gcc, optimised with debug information (-O2 -g), hardened (PIXMORA_HARDEN:
# _FORTIFY_SOURCE=2, _GLIBCXX_ASSERTIONS, stack protector, stack clash and control-flow protection,
# full RELRO), sources in unity batches as in the test trees. CI compiles what build/ holds once more
# with these options (without the debug information, which changes no warning), so that a broken
# target of scripts/build.sh and the optimiser's warnings of the shipped build stop CI.
RELEASE_TREE_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON)
