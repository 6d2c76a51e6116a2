-- A search of a part of wide text columns in any letter case: Greek final and capital sigma,
-- accents, texts as long as their column, empty texts and nulls are found as a text copied out
-- of the row finds them.
create table guests_wide (id integer, code widestring(4), last_name widestring(12), city widestring(8), primary key (id));
insert into guests_wide values (1, 'ΑΝΤΩ', 'Αντωνίου', 'Αθήνα');
insert into guests_wide values (2, 'άντω', 'ΣΩΤΗΡΊΟΥ', 'Πάτρα');
insert into guests_wide values (3, 'ς', 'Σωτηρίου ς', NULL);
insert into guests_wide values (4, 'ab', 'Antoniou', 'Köln');
insert into guests_wide values (5, '', NULL, 'ΛΆΡΙΣΑ');
insert into guests_wide values (6, NULL, 'ΑΑΑΑΑΑΑΑΑΑΑΑ', 'ααααααα');
select 'iou' as test, id from guests_wide where upper(last_name) like upper('%ίου%') union all select 'accented', id from guests_wide where upper(city) like upper('%ά%') union all select 'sigma', id from guests_wide where upper(code) like upper('%σ%') or upper(last_name) like upper('%ς%') union all select 'lowered', id from guests_wide where lower(code) like '%ντω%' union all select 'whole', id from guests_wide where last_name like '%ΑΑΑΑΑΑΑΑΑΑΑΑ%' or upper(code) like '%ΑΝΤΩ%' order by 1, 2
