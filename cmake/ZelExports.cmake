# The calls the shared library exports, listed once in exports.txt (one name
# a line). From that list come the ELF version script, the Windows
# module-definition file, and what the ABI checks expect
# (ZEL_EXPORTED_CALLS), so that the platforms cannot drift apart.
include_guard(GLOBAL)

set(_zel_exports_list ${CMAKE_CURRENT_LIST_DIR}/exports.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zel_exports_list})
file(STRINGS ${_zel_exports_list} ZEL_EXPORTED_CALLS REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
if(NOT ZEL_EXPORTED_CALLS)
  message(FATAL_ERROR "${_zel_exports_list} lists no calls")
endif()

# Limits what TARGET exports to the listed calls.
function(zel_export_only_listed_calls target)
  set(generated ${PROJECT_BINARY_DIR}/generated)
  if(WIN32)
    # A DLL exports what its module-definition file lists; a .def among a
    # target's sources goes to the linker. The import libraries are made
    # from the same file.
    set(text "LIBRARY zel.dll\nEXPORTS\n")
    foreach(call IN LISTS ZEL_EXPORTED_CALLS)
      string(APPEND text "  ${call}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${generated}/zel.def CONTENT "${text}")
    target_sources(${target} PRIVATE ${generated}/zel.def)
    set_property(GLOBAL PROPERTY ZEL_MODULE_DEFINITION_FILE ${generated}/zel.def)
  elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    set(text "{\n  global:\n")
    foreach(call IN LISTS ZEL_EXPORTED_CALLS)
      string(APPEND text "    ${call};\n")
    endforeach()
    string(APPEND text "  local:\n    *;\n};\n")
    file(CONFIGURE OUTPUT ${generated}/exports.map CONTENT "${text}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${generated}/exports.map)
    target_link_options(${target} PRIVATE -Wl,--version-script=${generated}/exports.map -Wl,--no-undefined)
  else()
    # Elsewhere (Mach-O: an exported-symbols list would go here) only the
    # hidden visibility preset and ZEL_API keep the other symbols in.
    message(WARNING "No export list for ${CMAKE_EXECUTABLE_FORMAT} binaries; "
                    "only symbol visibility limits what ${target} exports")
  endif()
endfunction()
