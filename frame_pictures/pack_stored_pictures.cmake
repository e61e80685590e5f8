# Writes an assembler file that embeds each frame picture in its stored form:
# picture length (JPEG bytes + 8), the tag "lt\0\0", the JPEG byte count and
# the JPEG stream, all little-endian, followed by a table of (address, size).
list(LENGTH FILES count)
set(asm "\t.section .rodata.frame_pictures,\"a\"\n")
set(index 0)
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing frame picture ${file}")
  endif()
  file(SIZE "${file}" size)
  math(EXPR length "${size} + 8")
  string(APPEND asm
    "\t.balign 4\n"
    "frame_picture_${index}:\n"
    "\t.long ${length}\n"
    "\t.byte 0x6c, 0x74, 0x00, 0x00\n"
    "\t.long ${size}\n"
    "\t.incbin \"${file}\"\n"
    "frame_picture_${index}_end:\n")
  math(EXPR index "${index} + 1")
endforeach()

string(APPEND asm
  "\n\t.section .data.rel.ro.frame_pictures,\"aw\"\n"
  "\t.balign 8\n"
  "\t.globl frame_picture_blobs\n"
  "\t.type frame_picture_blobs, @object\n"
  "frame_picture_blobs:\n")
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last})
  string(APPEND asm "\t.quad frame_picture_${i}, frame_picture_${i}_end - frame_picture_${i}\n")
endforeach()
string(APPEND asm
  "\t.size frame_picture_blobs, .-frame_picture_blobs\n"
  "\t.globl frame_picture_count\n"
  "\t.type frame_picture_count, @object\n"
  "\t.balign 8\n"
  "frame_picture_count:\n"
  "\t.quad ${count}\n"
  "\t.size frame_picture_count, 8\n"
  "\n\t.section .note.GNU-stack,\"\",@progbits\n")

file(WRITE "${OUT}.tmp" "${asm}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
