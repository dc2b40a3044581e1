# Runs one libFuzzer target for a bounded number of inputs, from its seed
# corpus, in a fresh working corpus so the committed seeds never change.
#
#   cmake -DFUZZER=<exe> -DSEEDS=<dir> -DWORK=<dir> -DRUNS=<n>
#         -DMAX_LEN=<bytes> [-DSEED=<n>] -P RunFuzzer.cmake
#
# The random seed is fixed (1 unless given) so that a run in CI is the same
# run everywhere: a finding reproduces, and a passing change stays passing.
# Give another seed to explore further.
#
# A crash, leak, timeout or out-of-memory leaves its input as
# <WORK>/crash-* (or leak-, timeout-, oom-) and fails the test.
if(NOT DEFINED SEED)
  set(SEED 1)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(
  COMMAND "${FUZZER}" "${WORK}/corpus" "${SEEDS}"
          -runs=${RUNS} -seed=${SEED} -max_len=${MAX_LEN} -timeout=10 -rss_limit_mb=2048
          -malloc_limit_mb=1024 -print_final_stats=1
          -artifact_prefix=${WORK}/
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the input is in ${WORK}")
endif()
