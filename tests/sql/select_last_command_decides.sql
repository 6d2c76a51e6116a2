-- The last command decides how the script runs: a query in parentheses, after a comment and
-- with a ";" behind it, is opened and printed; the commands before it run first.
create table t (a integer);
insert into t values (5), (7);
insert into t values (6);
/* the result */
(select a from t) order by a desc;
