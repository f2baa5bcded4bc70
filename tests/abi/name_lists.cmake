# zel_compare_names(<problems-var> <found> <wanted> <missing-words>): appends
# to <problems-var> a line for each name found but not wanted and for each
# name wanted but not found, the latter as "missing (<missing-words>)".
function(zel_compare_names problems_var found wanted missing_words)
  set(problems "${${problems_var}}")
  foreach(name IN LISTS found)
    if(NOT name IN_LIST wanted)
      string(APPEND problems "\n  exported but not one of the calls: ${name}")
    endif()
  endforeach()
  foreach(name IN LISTS wanted)
    if(NOT name IN_LIST found)
      string(APPEND problems "\n  missing (${missing_words}): ${name}")
    endif()
  endforeach()
  set(${problems_var} "${problems}" PARENT_SCOPE)
endfunction()

# zel_pe_lines(<objdump> <file> <out-var>): objdump -p's text of a PE file as
# a CMake list of its lines. The text may hold brackets and semicolons,
# which CMake lists treat specially: those are escaped, brackets as <>.
function(zel_pe_lines objdump file out)
  execute_process(COMMAND ${objdump} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}: ${errors}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
