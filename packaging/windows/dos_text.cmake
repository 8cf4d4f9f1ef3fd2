# Copies the text file IN to OUT with every line ending in CR LF, as Windows editors and the
# command prompt's "type" want them.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
