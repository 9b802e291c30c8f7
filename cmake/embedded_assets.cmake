# vesperly_embedded_assets(TARGET SYMBOL DIST [STALE_CHECK dirs...] [DEPENDS targets...]): a static
# library holding the files of DIST, Brotli-compressed, as the function `vesperly::SYMBOL()`.
# The generator runs on every build: missing or stale output fails the build, and an unchanged
# interface leaves the generated source (and so the link) untouched.
function(vesperly_embedded_assets target)
  cmake_parse_arguments(ARG "" "SYMBOL;DIST" "STALE_CHECK;DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cc)
  set(checks)
  foreach(dir ${ARG_STALE_CHECK})
    list(APPEND checks --stale-check ${dir})
  endforeach()
  add_custom_target(${target}_gen
    COMMAND asset_embedder --dist ${ARG_DIST} --out ${out} --symbol ${ARG_SYMBOL} ${checks}
    BYPRODUCTS ${out}
    COMMENT "Embedding interface assets from ${ARG_DIST}"
    VERBATIM)
  add_dependencies(${target}_gen asset_embedder ${ARG_DEPENDS})
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  add_dependencies(${target} ${target}_gen)
endfunction()
