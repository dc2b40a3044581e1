# Runs one libFuzzer target for a bounded number of inputs, from its seed
# corpus, in a fresh working corpus so the committed seeds never change.
#
#   cmake -DFUZZER=<exe> -DSEEDS=<dir> -DWORK=<dir> -DRUNS=<n>
#         -DMAX_LEN=<bytes> -P RunFuzzer.cmake
#
# A crash, leak, timeout or out-of-memory leaves its input as
# <WORK>/crash-* (or leak-, timeout-, oom-) and fails the test.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(
  COMMAND "${FUZZER}" "${WORK}/corpus" "${SEEDS}"
          -runs=${RUNS} -max_len=${MAX_LEN} -timeout=10 -rss_limit_mb=2048
          -malloc_limit_mb=1024 -print_final_stats=1
          -artifact_prefix=${WORK}/
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the input is in ${WORK}")
endif()
