# Fails when a source file includes a folder above its own: dependencies point one way,
# VantrelUi → Vantrel → Desktop, Media → VantrelKit, and inside each, from later subsystems to earlier ones.
# Run as: cmake -DSOURCES=<Sources folder> -DSTAMP=<file> -P Layers.cmake
cmake_minimum_required(VERSION 3.25)
set(order
  VantrelKit Media Desktop
  Vantrel/Services Vantrel/Look Vantrel/Document Vantrel/Feedback Vantrel/SelfTest
  VantrelUi/Window VantrelUi/Feedback VantrelUi/Settings VantrelUi/Shell)
# Folders beside each other that neither may include.
set(siblings "Media:Desktop" "Desktop:Media")

function(layer_of path result)
  set(found "")
  foreach(layer IN LISTS order)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/")
      set(found ${layer})
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCES} ${SOURCES}/*.h ${SOURCES}/*.cpp)
set(faults "")
foreach(file IN LISTS files)
  layer_of("${file}" own)
  if(own STREQUAL "")
    continue()
  endif()
  list(FIND order ${own} own_rank)
  file(STRINGS ${SOURCES}/${file} includes REGEX "^#include <[A-Za-z]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include <([^>]+)>.*" "\\1" target "${line}")
    layer_of("${target}" other)
    if(other STREQUAL "")
      continue()
    endif()
    list(FIND order ${other} other_rank)
    if(other_rank GREATER own_rank OR "${own}:${other}" IN_LIST siblings)
      list(APPEND faults "${file} includes ${target}, which is above it")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Backwards includes:\n  ${text}")
endif()
file(TOUCH ${STAMP})
