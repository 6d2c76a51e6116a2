-- A count over a cross join, which reads no column of its rows, gives the product of the row
-- counts: with a filter, three tables, an empty table and an aggregate of a constant too.
create table x (a integer);
create table y (b integer);
create table z (c integer);
insert into x values (1), (2), (3);
insert into y values (1), (2);
create table r (c varchar(30), n integer);
insert into r (n) select count(*) from x, y;
update r set c = 'x, y' where c is null;
insert into r (n) select count(*) from x cross join y;
update r set c = 'x cross join y' where c is null;
insert into r (n) select count(*) from x, y where a > 1;
update r set c = 'x, y where a > 1' where c is null;
insert into r (n) select count(*) from x, y, x x2;
update r set c = 'x, y, x' where c is null;
insert into r (n) select count(*) from x, z;
update r set c = 'x, empty z' where c is null;
insert into r (n) select max(1) from x, y;
update r set c = 'max(1) over x, y' where c is null;
select c, n from r order by c
