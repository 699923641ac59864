# Runs of a cross-built suite under Wine in French and German: Wine takes its locale (its system
# texts' language and the ANSI code page) from the build machine's, and the locales are generated
# here, once per test run, by localedef (glibc's sources of them come with Debian's "locales").
#
#   tessnode_wine_locale_tests(TARGET FILTER)   adds TARGET_fr and TARGET_de, each running the
#                                               tests that FILTER names, with TESSNODE_EXPECT_LANGUAGE
#                                               set to "fr" or "de"
function(tessnode_wine_locale_tests target filter)
  find_program(TESSNODE_LOCALEDEF localedef)
  if(NOT CMAKE_CROSSCOMPILING OR NOT TESSNODE_LOCALEDEF OR NOT EXISTS /usr/share/i18n/locales/fr_FR
     OR NOT EXISTS /usr/share/i18n/locales/de_DE)
    return()
  endif()
  set(locales ${CMAKE_BINARY_DIR}/wine-locales)
  get_property(made GLOBAL PROPERTY TESSNODE_WINE_LOCALES_MADE)
  if(NOT made)
    set_property(GLOBAL PROPERTY TESSNODE_WINE_LOCALES_MADE ON)
    add_test(NAME wine_locales_make COMMAND sh -c
             "mkdir -p '${locales}' && localedef -i fr_FR -f UTF-8 '${locales}/fr_FR.UTF-8' && localedef -i de_DE -f UTF-8 '${locales}/de_DE.UTF-8'")
    set_tests_properties(wine_locales_make PROPERTIES FIXTURES_SETUP wine_locales TIMEOUT 120)
  endif()
  foreach(lang fr de)
    string(TOUPPER ${lang} country)
    add_test(NAME ${target}_${lang} COMMAND ${target} --gtest_filter=${filter})
    set_tests_properties(${target}_${lang} PROPERTIES FIXTURES_REQUIRED wine_locales TIMEOUT 300 ENVIRONMENT
      "LOCPATH=${locales};LC_ALL=${lang}_${country}.UTF-8;LANG=${lang}_${country}.UTF-8;TESSNODE_EXPECT_LANGUAGE=${lang}")
  endforeach()
endfunction()
