cmake_minimum_required(VERSION 3.20)
# Fails unless the plug-in's dynamic symbols are exactly the functions of include/orsel2.h (the
# list of src/libdalvex.map): every one of them defined, and nothing else.
set(expected
  orsel2_initialize
  orsel2_uninitialize
  orsel2_getIdentity
  orsel2_getLastError
  orsel2_stringCreate
  orsel2_stringCopy
  orsel2_stringFree
  orsel2_vectorCreate
  orsel2_vectorFree
  orsel2_vectorGetLength
  orsel2_vectorGetType
  orsel2_vectorGetFloat
  orsel2_vectorGetString
  orsel2_vectorSetFloat
  orsel2_vectorSetString
  orsel2_vectorSetNull
  orsel2_connectionOpen
  orsel2_connectionClose
  orsel2_connectionGetNumNodes
  orsel2_connectionGetNode
  orsel2_connectionGetCurrentTime
  orsel2_nodeGetName
  orsel2_nodeGetNumTags
  orsel2_nodeGetTag
  orsel2_nodeGetNumNodes
  orsel2_nodeGetNode
  orsel2_tagGetName
  orsel2_tagGetUpdateTime
  orsel2_tagGetWriteAccess
  orsel2_connectionReadCurrentData
  orsel2_connectionReadHistoricalDataEx
  orsel2_connectionReadHistoricalData
  orsel2_connectionReadBatchDataEx
  orsel2_connectionReadBatchData
  orsel2_connectionReadDiscreteData
  orsel2_connectionWriteHistoricalDataEx
  orsel2_connectionWriteHistoricalData
  orsel2_connectionWriteBatchDataEx
  orsel2_connectionWriteBatchData
  orsel2_connectionWriteDiscreteData
  orsel2_nodeGetActiveBatches
  orsel2_nodeGetBatchTimes
  orsel2_connectionCheckCatalog
  orsel2_updateConfiguration
  UpdateODBCConfigurationW
)
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(NOT name IN_LIST expected)
    message(FATAL_ERROR "unexpected exported symbol: ${line}")
  endif()
  list(APPEND found ${name})
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
list(LENGTH expected count)
message(STATUS "${count} exports, all expected")
