# The real-file check in a small bounded form (seconds): a few dozen theme
# icons against librsvg, a handful of countries (among them the hard ones:
# Sudan, Russia and its thin sliver, South Africa around Lesotho, Senegal
# around the Gambia) against their GEOS areas, and DejaVu Sans's printable
# ASCII and Latin-1 glyphs against FreeType. scripts/check-real-files.sh runs the full form.
if(OUTLINEMESH_BUILD_TOOLS AND NOT WIN32)
  add_test(NAME real_files_quick
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/real_files/check_real_files.py
      --tool $<TARGET_FILE:outlinemesh_cli> --check --jobs 4
      --icons 36 --maps countries
      --countries "Sudan,Russia,South Africa,Lesotho,Senegal,Fiji,Canada,Indonesia"
      --faces sans --cjk 0 --texts 0 --ring 0)
  set_tests_properties(real_files_quick PROPERTIES TIMEOUT 300)
endif()
