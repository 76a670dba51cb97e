-- Every member's client reads the rows of "shots" strictly: a value of the
-- wrong shape makes the row unreadable for all of them. upsert_shot checks
-- what it is sent; this trigger checks the same shapes on direct writes of
-- the table (an editor may insert and update rows through the REST
-- interface), as projects_check_custom_columns does for custom columns:
--
--   custom_fields    null, or an object whose values are all texts
--   tags             null, or a list without null elements
--   ref_image_paths  null, or a list without null elements
--   duration_sec     null, or a finite number (JSON has no NaN or infinity)
--
-- The service key keeps full rights (as it bypasses the row rules): an
-- operator can still repair or import rows as they are.

-- Raises 22023 "invalid shot: ..." for a value of the wrong shape;
-- p_custom_name is the name the message gives the custom values.
create function app_private.check_shot_values(p_custom_fields jsonb, p_tags text[], p_ref_image_paths text[],
                                              p_duration_sec double precision,
                                              p_custom_name text default 'custom_fields')
returns void
language plpgsql immutable as $$
begin
  if p_custom_fields is not null
     and (jsonb_typeof(p_custom_fields) <> 'object'
          or exists (select 1 from jsonb_each(p_custom_fields) f where jsonb_typeof(f.value) <> 'string')) then
    raise exception 'invalid shot: "%" must map column ids to texts', p_custom_name using errcode = '22023';
  end if;
  if p_tags is not null and array_position(p_tags, null) is not null then
    raise exception 'invalid shot: a tag cannot be null' using errcode = '22023';
  end if;
  if p_ref_image_paths is not null and array_position(p_ref_image_paths, null) is not null then
    raise exception 'invalid shot: a reference image path cannot be null' using errcode = '22023';
  end if;
  if p_duration_sec is not null and (p_duration_sec = 'NaN'::double precision
                                     or p_duration_sec in ('Infinity'::double precision, '-Infinity'::double precision)) then
    raise exception 'invalid shot: "duration_sec" must be a finite number' using errcode = '22023';
  end if;
end;
$$;

create function app_private.shots_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'UPDATE'
     and new.custom_fields is not distinct from old.custom_fields
     and new.tags is not distinct from old.tags
     and new.ref_image_paths is not distinct from old.ref_image_paths
     and new.duration_sec is not distinct from old.duration_sec then
    return new;
  end if;
  perform app_private.check_shot_values(new.custom_fields, new.tags, new.ref_image_paths, new.duration_sec);
  return new;
end;
$$;

create trigger shots_check_values before insert or update on public.shots
  for each row execute function app_private.shots_check_values();

revoke execute on function app_private.check_shot_values(jsonb, text[], text[], double precision, text),
  app_private.shots_check_values() from public;
grant execute on function app_private.check_shot_values(jsonb, text[], text[], double precision, text)
  to anon, authenticated, service_role;
