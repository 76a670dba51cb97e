-- A shot's creation time is the server's, as a comment's is (0320): an
-- editor could write any created_at through the REST interface, on a new
-- shot or over an existing one's. A new shot now gets the time of its
-- transaction and an update keeps the shot's created_at, whatever the
-- request carried. A deleted shot brought back from the activity feed
-- (restore_shot) comes back with its own. The service key keeps full rights.

create function app_private.shots_creation_time() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if coalesce(current_setting('korvana.restored_from_event', true), '') = '' then
      new.created_at := now();
    end if;
  else
    new.created_at := old.created_at;
  end if;
  return new;
end;
$$;
revoke execute on function app_private.shots_creation_time() from public;
create trigger shots_creation_time before insert or update on public.shots
  for each row execute function app_private.shots_creation_time();
