-- Every account gets its public profile as soon as it exists; the e-mail
-- address follows the account's.
create or replace function app_private.create_profile_for_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.profiles (id, email, display_name)
  values (new.id, lower(nullif(new.email, '')),
          nullif(btrim(coalesce(new.raw_user_meta_data ->> 'display_name', '')), ''))
  on conflict (id) do nothing;
  return new;
end;
$$;

create or replace function app_private.sync_profile_email() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.email is distinct from old.email then
    update public.profiles set email = lower(nullif(new.email, '')) where id = new.id;
  end if;
  return new;
end;
$$;

create trigger on_auth_user_created after insert on auth.users
  for each row execute function app_private.create_profile_for_user();
create trigger on_auth_user_email_changed after update of email on auth.users
  for each row execute function app_private.sync_profile_email();
