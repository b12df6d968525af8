# volarion_add_cartridge(OUTPUT SOURCE [ROM_SIZE code] [SAVE code] [BANKS n] [VERTICAL] [COLOR]
#                        [INCLUDE_DIRS dirs...])
# Assembles a NASM source (org 0 in segment 0xF000, entry at offset 0) and
# turns it into a cartridge image with volarion-mkcart.
function(volarion_add_cartridge output source)
  cmake_parse_arguments(CART "VERTICAL;COLOR" "ROM_SIZE;SAVE;BANKS" "INCLUDE_DIRS" ${ARGN})
  if(NOT CART_ROM_SIZE)
    set(CART_ROM_SIZE 0x02)
  endif()
  if(NOT CART_SAVE)
    set(CART_SAVE 0x00)
  endif()
  set(flags --rom-size ${CART_ROM_SIZE} --save ${CART_SAVE})
  if(CART_BANKS)
    list(APPEND flags --banks ${CART_BANKS})
  endif()
  if(CART_VERTICAL)
    list(APPEND flags --vertical)
  endif()
  if(CART_COLOR)
    list(APPEND flags --color)
  endif()
  get_filename_component(src_dir ${source} DIRECTORY)
  set(includes -I${src_dir}/ -I${PROJECT_SOURCE_DIR}/tests/roms/)
  foreach(dir ${CART_INCLUDE_DIRS})
    list(APPEND includes -I${dir}/)
  endforeach()
  set(bin ${output}.bin)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${NASM_EXECUTABLE} -f bin ${includes} -MD ${bin}.d -o ${bin} ${source}
    COMMAND volarion-mkcart ${flags} ${bin} ${output}
    DEPENDS ${source} volarion-mkcart
    DEPFILE ${bin}.d
    COMMENT "Assembling cartridge ${output}"
    VERBATIM)
endfunction()

# Reads the cartridge settings from a source's first line of the form
#   ; cartridge: rom=0x02 save=0x10 banks=12 vertical color
# (banks: an image of that many 64 KB banks, whatever the size code says)
# and adds it to the list named by out_var.
function(volarion_add_test_cartridge out_var source dest_dir)
  get_filename_component(name ${source} NAME_WE)
  file(STRINGS ${source} header LIMIT_COUNT 1 REGEX "^; cartridge:")
  set(args)
  if(header MATCHES "rom=(0x[0-9A-Fa-f]+)")
    list(APPEND args ROM_SIZE ${CMAKE_MATCH_1})
  endif()
  if(header MATCHES "save=(0x[0-9A-Fa-f]+)")
    list(APPEND args SAVE ${CMAKE_MATCH_1})
  endif()
  if(header MATCHES "banks=([0-9]+)")
    list(APPEND args BANKS ${CMAKE_MATCH_1})
  endif()
  if(header MATCHES "vertical")
    list(APPEND args VERTICAL)
  endif()
  if(header MATCHES "color")
    list(APPEND args COLOR)
  endif()
  set(output ${dest_dir}/${name}.ws)
  volarion_add_cartridge(${output} ${source} ${args})
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()
