// A program, which no package may be.
int main() { return 0; }
