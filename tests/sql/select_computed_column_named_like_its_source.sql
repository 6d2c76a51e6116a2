-- A computed column may be named like a column it reads: the expression reads the stored
-- column, and the result shows the computed value under the name. Each case's rows land in R
-- through INSERT ... SELECT under the case's name; the last query is such a case itself.
create table guests (id integer, name varchar(10), nights integer);
insert into guests values (1, 'ann', 3);
insert into guests values (2, 'bob', 5);
insert into guests values (3, 'cid', 2);
create table r (c varchar(20), id integer, name varchar(10), nights integer);
insert into r (id, name) select id, upper(name) as name from guests;
update r set c = 'upper' where c is null;
insert into r (id, nights) select id, nights * 10 as nights from guests where nights > 2;
update r set c = 'arithmetic, where' where c is null;
insert into r (id, name) select x.id, x.name from (select id, lower(name) as name from guests) x
  where x.id = 2;
update r set c = 'from subquery' where c is null;
insert into r (id, name, nights) select id, name, nights from guests where id = 3;
update r set c = 'stored' where c is null;
insert into r (id, name) select id, trim(name) as name from guests order by name desc;
update r set c = 'order by' where c is null;
select c, id, upper(name) as name, nights + 1 as nights from r order by c, id
