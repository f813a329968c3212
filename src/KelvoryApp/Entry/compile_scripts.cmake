# Compiles the program's script classes at build time: javac (--release 8) of every Java source under SOURCES,
# then the converter (tools/classconv.py) of every class file into OUT/classes/<dotted class name>.qxcls.
#   cmake -DJAVAC=<javac> -DPYTHON=<python3> -DCONVERTER=<classconv.py> -DSOURCES=<folder> -DOUT=<folder>
#         -P compile_scripts.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/javac" "${OUT}/classes")
file(GLOB_RECURSE sources "${SOURCES}/*.java")
execute_process(COMMAND "${JAVAC}" --release 8 -nowarn -encoding UTF-8 -d "${OUT}/javac" ${sources} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "javac failed on the script sources under ${SOURCES}")
endif()
file(GLOB_RECURSE classes RELATIVE "${OUT}/javac" "${OUT}/javac/*.class")
foreach(class IN LISTS classes)
  string(REGEX REPLACE "\\.class$" "" dotted "${class}")
  string(REPLACE "/" "." dotted "${dotted}")
  execute_process(COMMAND "${PYTHON}" "${CONVERTER}" "${OUT}/javac/${class}" "${OUT}/classes/${dotted}.qxcls"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the converter failed on ${class}")
  endif()
endforeach()
