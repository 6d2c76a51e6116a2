-- A named parameter has no value in the shell.
start transaction;
commit :x
