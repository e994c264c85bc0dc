# Installing the program: the executable with the run-time package and both packages beside it.
