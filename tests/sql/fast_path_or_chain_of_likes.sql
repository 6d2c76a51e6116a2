-- A guest search: any of several wide text columns, upper-cased, holding a typed text. Nulls on
-- either side, Greek final and capital sigma, accents, empty texts and an equality among the
-- LIKEs are answered as the ORs one by one answer them.
create table guests_or (id integer, code widestring(6), first_name widestring(12), last_name widestring(12), phone widestring(10), city widestring(10), primary key (id));
insert into guests_or values (1, 'G1', 'Νίκος', 'Αντωνίου', '2101234', 'Αθήνα');
insert into guests_or values (2, 'G2', NULL, 'ΣΩΤΗΡΊΟΥ', NULL, 'Πάτρα');
insert into guests_or values (3, 'G3', 'Γιάννης', 'Παππάς', '6912', NULL);
insert into guests_or values (4, NULL, '', 'Müller', '0049', 'Köln');
insert into guests_or values (5, 'G5', 'anna', '', '', 'ΛΆΡΙΣΑ');
insert into guests_or values (6, 'BLOCKED', NULL, NULL, NULL, NULL);
select 'sigma' as test, id from guests_or where upper(code) like upper('%ς%') or upper(first_name) like upper('%ς%') or upper(last_name) like upper('%ς%') or upper(city) like upper('%ς%') union all select 'alpha', id from guests_or where upper(code) like upper('%α%') or upper(first_name) like upper('%α%') or upper(last_name) like upper('%α%') or upper(city) like upper('%α%') union all select 'digits', id from guests_or where upper(phone) like '%12%' or upper(code) like '%5%' or id = 4 or upper(city) like '%Ö%' union all select 'empty', id from guests_or where upper(code) like upper('%%') or upper(first_name) like '' or upper(last_name) like '' union all select 'not blocked', id from guests_or where code <> 'BLOCKED' and (upper(first_name) like upper('%ν%') or upper(last_name) like upper('%ν%') or upper(phone) like upper('%ν%')) union all select 'none', id from guests_or where upper(code) like '%Q%' or upper(first_name) like '%Q%' or upper(phone) like NULL order by 1, 2
