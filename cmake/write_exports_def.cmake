# Writes the module-definition file of outlinemesh.dll from the kernel table:
#   cmake -DTABLE=frame/kernel_table.h -DOUTPUT=outlinemesh.def -P write_exports_def.cmake
# Each row of the table, KERNEL(body, "id", ...), gives three exports: the
# entry <id> (the thunk Entry<body>), burst.initialize.externals.<id>
# (Externals<body>) and burst.initialize.statics.<id> (InitializeStatics,
# shared by all). The names are quoted because they contain dots or begin
# with a digit; listed here and nowhere else, they are the DLL's only exports.
file(READ ${TABLE} table)
string(REGEX MATCHALL "KERNEL\\(([A-Za-z0-9_]+), \"([0-9a-f]+)\"" rows "${table}")
if(NOT rows)
  message(FATAL_ERROR "no kernel rows in ${TABLE}")
endif()
set(externals "")
set(statics "")
set(entries "")
foreach(row ${rows})
  string(REGEX REPLACE "KERNEL\\(([A-Za-z0-9_]+), \"([0-9a-f]+)\"" "\\1;\\2" fields "${row}")
  list(GET fields 0 body)
  list(GET fields 1 id)
  string(APPEND externals "  \"burst.initialize.externals.${id}\" = Externals${body}\n")
  string(APPEND statics "  \"burst.initialize.statics.${id}\" = InitializeStatics\n")
  string(APPEND entries "  \"${id}\" = Entry${body}\n")
endforeach()
set(contents "; Generated from frame/kernel_table.h by cmake/write_exports_def.cmake.\n")
string(APPEND contents "LIBRARY outlinemesh.dll\nEXPORTS\n")
string(APPEND contents "  \"burst.initialize\" = BurstInitialize\n  \"burst.setup_extra\" = BurstSetupExtra\n")
string(APPEND contents "${externals}${statics}${entries}")
# Rewritten only when it changes, so that an unrelated edit of the table
# does not relink.
file(WRITE ${OUTPUT}.new "${contents}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
