// FIXME: placeholder while the walk and the row writer are being written.
int main() { return 0; }
