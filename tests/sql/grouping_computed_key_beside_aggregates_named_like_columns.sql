-- A computed column named like its group key, beside aggregates named like the columns they
-- sum, over a join: the rows grouped below read only columns the join stored.
create table r (id integer, grp integer, gc varchar(10), dep date, total integer, paid integer);
create table g (gc varchar(10), name varchar(10));
insert into r values (1, 7, 'a', '2026-06-05', 400, 350), (2, 8, 'b', '2026-06-07', 320, 100), (3, 9, 'a', '2026-07-18', 5, 1);
insert into g values ('a', 'Anna'), ('b', 'Bob');
select extract(month from dep) as m, sum(total) as total, sum(paid) as paid from r inner join g on r.gc = g.gc group by m order by m
