# Installs the WebDriver clients pinned by package-lock.json into node_modules of this folder. Without the
# registry (no network, a certificate npm cannot check) the build goes on: the clients' test then says it is
# skipped and why.
execute_process(
  COMMAND npm ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/node"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(WARNING "npm ci failed (${result}): the WebDriver clients are not installed and their test will be skipped")
endif()
