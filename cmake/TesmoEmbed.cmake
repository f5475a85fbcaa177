# tesmo_embed_files(<target> DIR <dir> PATTERN <glob> SYMBOL <name> HEADER <include>)
# tesmo_embed_files(<target> DIR <dir> FILES <names...> SYMBOL <name> HEADER <include>)
#
# Compiles every file below <dir> that matches <glob> (or the named files in <dir>, which must
# exist) into <target> as constant bytes. The
# generated source includes <include>, which must declare `tesmo::EmbeddedFile`, and defines
#   extern const tesmo::EmbeddedFile <name>[];          // sorted by path, then one empty entry
#   extern const std::size_t <name>_COUNT;
# Paths are relative to <dir> with '/' separators. The glob is re-evaluated on every build, so
# a new file needs no CMake edit. tools/embed_files writes the source; a change to any of the
# files writes it again.
function(tesmo_embed_files target)
  cmake_parse_arguments(ARG "" "DIR;PATTERN;SYMBOL;HEADER" "FILES" ${ARGN})
  if(ARG_FILES)
    set(files "")
    foreach(name ${ARG_FILES})
      if(NOT EXISTS ${ARG_DIR}/${name})
        message(FATAL_ERROR "tesmo_embed_files: ${ARG_DIR}/${name} does not exist")
      endif()
      list(APPEND files ${ARG_DIR}/${name})
    endforeach()
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/${ARG_PATTERN})
  endif()
  list(SORT files)
  set(out ${CMAKE_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/embedded
    COMMAND embed_files ${out} ${ARG_DIR} ${ARG_SYMBOL} ${ARG_HEADER} ${files}
    DEPENDS ${files} embed_files
    COMMENT "Embedding ${ARG_SYMBOL} from ${ARG_DIR}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
