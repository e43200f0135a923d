# Leaves a standalone wasm its own exports and what they reach, where the
# link adds more (the C library's malloc and free, the stack's helpers):
# cmake -DMETADCE=wasm-metadce -DWASM=file.wasm -DGRAPH=graph.json "-DEXPORTS=a;b" -P keep_exports.cmake
set(graph "[{\"name\":\"memory\",\"export\":\"memory\",\"root\":true},{\"name\":\"_initialize\",\"export\":\"_initialize\",\"root\":true}")
foreach(export ${EXPORTS})
  string(APPEND graph ",{\"name\":\"${export}\",\"export\":\"${export}\",\"root\":true}")
endforeach()
string(APPEND graph "]")
file(WRITE ${GRAPH} "${graph}")
execute_process(COMMAND ${METADCE} ${WASM} --graph-file ${GRAPH} -o ${WASM} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${METADCE} failed on ${WASM}")
endif()
