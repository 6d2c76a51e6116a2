-- The mathematical functions other than ABS and SQR read their argument as a number: a null
-- one is refused with "Value is Null".
create table amounts (id integer, total double);
insert into amounts values (1, 12.345), (2, null);
select id, round(total, 1) as r from amounts order by id
