# Fails when a file under engine/ reaches above the engines: an include of the shell, the session,
# a front end or another component built over the engines, or the process-wide scan folder index
# or the per-user data folder behind it (engines are handed their scan folders by whoever creates
# them).
# Run as: cmake -DSOURCE_DIR=<project> -P CheckEngineLayering.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources "${SOURCE_DIR}/engine/*.h" "${SOURCE_DIR}/engine/*.cpp")
set(faults "")
foreach(source ${sources})
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(shell|session|app|ui|preview|imaging|document)/|ScanFolderIndex|ApplicationDataFolder")
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(REPLACE ";" "," line "${line}")
    list(APPEND faults "${relative}: ${line}")
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "engine/ reaches above the engines:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "engine/: ${count} files, none includes the shell, the session or a front end")
