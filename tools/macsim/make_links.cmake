# Creates one symbolic link per simulated tool, all pointing at the single simulator program.
foreach(tool ${TOOLS})
  file(REMOVE ${BIN_DIR}/${tool})
  file(CREATE_LINK ${TARGET} ${BIN_DIR}/${tool} SYMBOLIC)
endforeach()
