-- A script of comments only holds no command.
/* nothing
   here */
-- to run
