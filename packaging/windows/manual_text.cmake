# Renders the manual page PAGE with GROFF as plain ASCII text (no bold or underline by
# overstriking, no escape sequences, no backspaces) into OUT, with CR LF line ends: the manual
# as Windows users read it, in any editor.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE problems RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT problems STREQUAL "")
    message(FATAL_ERROR "groff could not render ${PAGE}: ${problems}")
endif()
# Glyphs that the ASCII device makes by overstriking (the bullet is "+", backspace, "o") keep
# their last character.
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
