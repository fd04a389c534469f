// PLACEHOLDER: the command line and the wiring come with the terminal spine.
int main() { return 0; }
