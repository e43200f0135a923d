# Run by the install before it puts anything in place, when the environment
# names a record (KLACKK_INSTALL_RECORD), as make install does: the record
# keeps the DESTDIR of the install and every folder the install is about to
# create (those of KLACKK_INSTALL_FOLDERS below the prefix that do not exist
# yet, and the folders above them that do not either), deepest first, for
# make uninstall to remove once they are empty. The folders are written as
# the install manifest writes its files, without the DESTDIR.
#
# The folders an earlier install into the same DESTDIR created stay in the
# record while they exist: an install over an install created none itself.
if(DEFINED ENV{KLACKK_INSTALL_RECORD})
  set(klackk_record "$ENV{KLACKK_INSTALL_RECORD}")
  set(klackk_destdir "$ENV{DESTDIR}")
  set(klackk_created)
  if(EXISTS "${klackk_record}")
    file(STRINGS "${klackk_record}" klackk_earlier)
    list(POP_FRONT klackk_earlier klackk_earlier_destdir)
    if(klackk_earlier_destdir STREQUAL "destdir=${klackk_destdir}")
      foreach(folder IN LISTS klackk_earlier)
        if(IS_DIRECTORY "${klackk_destdir}${folder}")
          list(APPEND klackk_created "${folder}")
        endif()
      endforeach()
    endif()
  endif()
  foreach(folder IN LISTS KLACKK_INSTALL_FOLDERS)
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    while(NOT folder STREQUAL "/" AND NOT EXISTS "${klackk_destdir}${folder}")
      list(APPEND klackk_created "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES klackk_created)
  # A folder sorts after the folder it is in: in descending order, before it.
  list(SORT klackk_created ORDER DESCENDING)
  list(PREPEND klackk_created "destdir=${klackk_destdir}")
  list(JOIN klackk_created "\n" klackk_text)
  file(WRITE "${klackk_record}" "${klackk_text}\n")
endif()
